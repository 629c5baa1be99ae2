/*
 * Draws a stereo signal into an RGB pixel buffer and encodes it as a PNG. writePicture() stacks a
 * left and a right waveform lane over a spectrogram; each drawing function gets its top row and
 * height and paints into the same Image. The spectrogram runs one windowed FFT per column and
 * turns bin levels into colours through heat(). Encoding starts after all drawing is done and goes
 * to a PendingFile, so an encoder or disk error leaves nothing under the final name.
 */
#include "Picture.h"

#include "OutputFile.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace kv9::render {

namespace {

// Must stay a power of two, because fft() halves and doubles its way through the buffer. At 48000
// Hz it gives bins about 23.4 Hz apart.
constexpr int kFftSize = 2048;
constexpr double kPi = 3.14159265358979323846;
// Must stay negative: drawSpectrogram() uses it both as the bottom of the scale and, negated, as
// its range, so -100 dB maps to 0 and 0 dB to 1.
constexpr double kFloorDb = -100.0;
constexpr double kLowestFrequency = 20.0;
constexpr int kGap = 4; // rows between waveform and spectrogram

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb kBackground{14, 14, 24};
constexpr Rgb kCentreLine{60, 60, 80};
constexpr Rgb kLeftColour{80, 200, 190};
constexpr Rgb kRightColour{230, 150, 80};

// Dark violet to pale yellow: quiet parts stay dark, loud partials stand out.
Rgb heat(double t)
{
    static const Rgb stops[] = {{0, 0, 4},     {40, 11, 84},   {101, 21, 110}, {159, 42, 99},
                                {212, 72, 66}, {245, 125, 21}, {250, 193, 39}, {252, 255, 164}};
    constexpr int n = sizeof stops / sizeof stops[0];
    // Stretches t over the seven gaps between the eight stops. For t = 0.5 the position is 3.5, so
    // i is 3, f is 0.5 and the red value is halfway from 159 to 212, rounded to 186.
    t = std::clamp(t, 0.0, 1.0) * (n - 1);
    // At t = 1 the position equals the last stop; holding i at n - 2 keeps i + 1 inside the table,
    // and f becomes 1 instead.
    const int i = std::min(static_cast<int>(t), n - 2);
    const double f = t - i;
    auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
    };
    return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g),
            mix(stops[i].b, stops[i + 1].b)};
}

// In-place forward radix-2 transform without scaling. The size must be a power of two.
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order, which the in-place passes below need. j counts
    // upwards with its carry running from the top bit down: for n = 8, i = 1, 2, 3 gives j = 4, 2,
    // 6.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j handles each pair once; a second swap would undo the first.
        if (i < j) std::swap(a[i], a[j]);
    }
    // Each pass joins neighbouring transforms of len / 2 points into transforms of len points,
    // until one covers the whole buffer.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * kPi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

class Image {
public:
    Image(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 3)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                set(x, y, kBackground);
    }
    void set(int x, int y, Rgb c)
    {
        // Drawing outside the picture is dropped here, so callers need no clipping of their own.
        // row() has no such check and needs a valid y.
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint8_t* row(int y) { return &pixels_[static_cast<std::size_t>(y) * width_ * 3]; }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

// One lane of the waveform: for each column, the range the samples of that column cover.
void drawWave(Image& image, const std::vector<float>& samples, int top, int height, Rgb colour)
{
    const int width = image.width();
    const int mid = top + height / 2;
    for (int x = 0; x < width; ++x)
        image.set(x, mid, kCentreLine);
    const std::size_t n = samples.size();
    if (n == 0) return;
    for (int x = 0; x < width; ++x) {
        // Integer bounds split the samples without gaps: 48000 samples over 1200 columns give 40
        // each, so column 3 covers 120 to 159.
        const std::size_t begin = n * static_cast<std::size_t>(x) / static_cast<std::size_t>(width);
        std::size_t end = n * static_cast<std::size_t>(x + 1) / static_cast<std::size_t>(width);
        // With fewer samples than columns a range can be empty: 600 samples over 1200 columns give
        // column 0 the range 0 to 0, widened here to sample 0.
        end = std::max(end, begin + 1);
        // Starting both ends at zero makes every bar touch the centre line, even where the samples
        // all have one sign.
        float lo = 0.0f, hi = 0.0f;
        for (std::size_t i = begin; i < end && i < n; ++i) {
            lo = std::min(lo, samples[i]);
            hi = std::max(hi, samples[i]);
        }
        const double half = (height - 1) / 2.0;
        // Rows grow downwards, so the highest sample gives the smaller row. In a lane of 100 rows
        // from row 0, mid is 50 and a peak of 0.5 gives 50 - 25 = 25.
        const int y0 = mid - static_cast<int>(std::lround(std::clamp(hi, -1.0f, 1.0f) * half));
        const int y1 = mid - static_cast<int>(std::lround(std::clamp(lo, -1.0f, 1.0f) * half));
        for (int y = y0; y <= y1; ++y)
            image.set(x, y, colour);
    }
}

// The two channels are averaged to mono. Indices are checked against the length of left alone, so
// right must be at least as long.
void drawSpectrogram(Image& image, const std::vector<float>& left, const std::vector<float>& right,
                     int sampleRate, int top, int height)
{
    const int width = image.width();
    const std::size_t n = left.size();
    std::vector<double> window(kFftSize);
    for (int i = 0; i < kFftSize; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (kFftSize - 1));
    // A full-scale sine through a Hann window peaks at size/4 in its bin.
    const double reference = kFftSize / 4.0;
    const double nyquist = sampleRate / 2.0;
    const double binHz = static_cast<double>(sampleRate) / kFftSize;
    // Keeps the bottom of the axis under the Nyquist frequency at very low sample rates, so the
    // frequency ratio used for the rows stays above 1.
    const double lowest = std::min(kLowestFrequency, nyquist / 2);
    std::vector<std::complex<double>> buffer(kFftSize);
    std::vector<double> magnitude(kFftSize / 2 + 1);
    for (int x = 0; x < width; ++x) {
        // The window is centred on the middle of the column's time span. Near either end it
        // reaches past the signal, where s is negative or beyond n and the sample counts as
        // silence.
        const long long centre =
            static_cast<long long>((static_cast<double>(x) + 0.5) * static_cast<double>(n) / width);
        for (int i = 0; i < kFftSize; ++i) {
            const long long s = centre - kFftSize / 2 + i;
            double v = 0.0;
            if (s >= 0 && static_cast<std::size_t>(s) < n)
                v = 0.5 * (left[static_cast<std::size_t>(s)] + right[static_cast<std::size_t>(s)]);
            buffer[i] = window[i] * v;
        }
        fft(buffer);
        // The input is real, so the bins above the middle only mirror those below and are not
        // needed.
        for (int k = 0; k <= kFftSize / 2; ++k)
            magnitude[k] = std::abs(buffer[k]);
        for (int y = 0; y < height; ++y) {
            // Each row covers a band of the log axis; take the loudest bin inside it.
            const double hiF =
                lowest * std::pow(nyquist / lowest, 1.0 - static_cast<double>(y) / height);
            const double loF =
                lowest * std::pow(nyquist / lowest, 1.0 - static_cast<double>(y + 1) / height);
            // Rounding outwards gives every row at least one bin, even where rows are narrower
            // than a bin. At 48000 Hz the bottom row of 360 spans about 20 to 20.4 Hz, which
            // selects bins 0 and 1.
            int k0 = static_cast<int>(std::floor(loF / binHz));
            int k1 = static_cast<int>(std::ceil(hiF / binHz));
            k0 = std::clamp(k0, 0, kFftSize / 2);
            k1 = std::clamp(k1, k0, kFftSize / 2);
            double m = 0.0;
            for (int k = k0; k <= k1; ++k)
                m = std::max(m, magnitude[k]);
            // The lower limit keeps log10 away from zero for silence; the resulting -240 dB is
            // clamped to the darkest colour. A magnitude of 5.12 against the reference of 512 is
            // -40 dB, which becomes 0.6 on the colour scale.
            const double db = 20.0 * std::log10(std::max(m / reference, 1e-12));
            image.set(x, top + y, heat((db - kFloorDb) / -kFloorDb));
        }
    }
}

} // namespace

bool writePicture(const std::string& path, const std::vector<float>& left,
                  const std::vector<float>& right, int sampleRate, std::string& message,
                  const PictureSize& size)
{
    Image image(size.width, size.waveHeight + kGap + size.spectrumHeight);
    const int lane = size.waveHeight / 2;
    drawWave(image, left, 0, lane, kLeftColour);
    drawWave(image, right, lane, size.waveHeight - lane, kRightColour);
    drawSpectrogram(image, left, right, sampleRate, size.waveHeight + kGap, size.spectrumHeight);

    PendingFile pending;
    if (!pending.begin(path, message)) return false;
    std::FILE* f = std::fopen(pending.temporaryPath().c_str(), "wb");
    if (f == nullptr) {
        message = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        message = "cannot write " + path + ": out of memory";
        return false;
    }
    // libpng reports errors by jumping back to this point, so it must be set before the calls
    // below. png, info and f keep their values after it, which the error branch relies on. Objects
    // with destructors must not be created between here and the end of encoding, since the jump
    // would skip them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        message = "cannot write " + path + ": the PNG encoder failed";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The file has to be closed before commit() renames it, and a failed final flush is noticed
    // here.
    if (std::fclose(f) != 0) {
        message = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return pending.commit(message);
}

} // namespace kv9::render
