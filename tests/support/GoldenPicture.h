// Pictures of the tests as PNG files: reading and writing a framebuffer, counting the pixels two
// pictures differ in, and the golden-picture comparison the toolkit and editor tests share.
#pragma once

#include <string>

#include "gui/FrameBuffer.h"

namespace kv9::test {

// Writes `picture` as an 8-bit RGBA PNG; false when the file could not be written.
bool writePng(const std::string& path, const gui::FrameBuffer& picture);
// Reads a PNG of any colour type into `picture` (resized to it); false when it could not be read.
bool readPng(const std::string& path, gui::FrameBuffer& picture);

// Pixels that differ between two pictures of the same size (all of them when the sizes differ).
int differingPixels(const gui::FrameBuffer& a, const gui::FrameBuffer& b);

// Compares `picture` pixel for pixel with tests/data/<folder>/<name>.png. With
// KV9_UPDATE_GOLDEN=1 in the environment the golden file is written instead. On a difference the
// picture is written to the test's scratch folder as <name>-actual.png.
void expectGolden(const gui::FrameBuffer& picture, const std::string& folder,
                  const std::string& name);

} // namespace kv9::test
