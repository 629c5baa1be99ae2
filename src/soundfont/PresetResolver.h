// Resolution of one preset into regions: the zone walk over the preset's and its instruments'
// zones, the combining of generators and the building of each region. Allocates nothing.
//
// A bank's counts and indexes are not trusted. Whatever holds an index outside its table
// produces nothing: a preset or instrument whose zone range leaves the bag table (or runs
// backwards), a zone whose generator range leaves the generator table (such a zone does not
// become a global zone either), a zone whose instrument or sample index is outside its table.
// A zone is also skipped when its sample has a rate of 0 or its sample's own start and end do
// not lie inside the sample data (start <= end, and the point at end must be readable). Loop
// points a sample header places outside its sample are pulled inside it. A resolution reads at
// most kMaxResolveWork generator records; when a hostile bank needs more, it stops with the
// regions built so far.
#pragma once

#include <cstdint>

#include "soundfont/SoundFontParser.h"
#include "soundfont/ZoneGenerators.h"

namespace kv9 {

struct Region;

// The chunks the walk reads.
struct BankTables {
    ChunkRef phdr, pbag, pgen, inst, ibag, igen, shdr, smpl;
};

// Fills at most capacity regions for preset index preset (below the phdr count minus one) at
// outputRate Hz; returns how many were filled. When work is given, the generator records read
// (in the budget's units) are added to it.
int resolvePreset(const BankTables& tables, unsigned preset, float outputRate, Region* regions,
                  int capacity, long* work = nullptr);

// Builds one region from a preset zone and an instrument zone (both already loaded) and the
// sample header index; false when the zone must be skipped. Exposed for tests.
bool buildRegion(const BankTables& tables, const ZoneGenerators& presetZone,
                 const ZoneGenerators& instrumentZone, unsigned sample, float outputRate,
                 Region& region);

} // namespace kv9
