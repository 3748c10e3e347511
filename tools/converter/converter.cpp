// converter wav2amr <in.wav> <out.amr> <mode>
// Turns a PCM wave (any rate, 8 to 32 bits, any channel count) into an AMR-NB
// file: mono, resampled to 8000 Hz, 20 ms frames of the given mode (MR102 is
// 10.2 kbit/s). The output is written beside its target and renamed over it
// only when complete, so a failed run leaves an older file as it was.
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int OutRate = 8000;
constexpr int FrameSamples = 160;

struct Wave {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<float> mono; // -1 .. 1
};

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

bool fail(const std::string& why)
{
    std::fprintf(stderr, "converter: %s\n", why.c_str());
    return false;
}

float sampleAt(const unsigned char* p, int bits)
{
    switch (bits) {
    case 8:
        return (int(p[0]) - 128) / 128.0f;
    case 16:
        return int16_t(le16(p)) / 32768.0f;
    case 24: {
        int32_t v = int32_t(p[0] | (p[1] << 8) | (p[2] << 16));
        if (v & 0x800000)
            v -= 0x1000000;
        return v / 8388608.0f;
    }
    default:
        return int32_t(le32(p)) / 2147483648.0f;
    }
}

bool readWave(const std::string& path, Wave* w)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot open " + path);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return fail("not a RIFF wave");
    size_t pos = 12;
    bool haveFmt = false;
    while (pos + 8 <= b.size()) {
        const unsigned char* chunk = b.data() + pos;
        const size_t size = le32(chunk + 4);
        const size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || body + 16 > b.size())
                return fail("short fmt chunk");
            const unsigned format = le16(b.data() + body);
            w->channels = le16(b.data() + body + 2);
            w->rate = int(le32(b.data() + body + 4));
            w->bits = le16(b.data() + body + 14);
            // 0xFFFE: extensible; its sub-format must be PCM as well.
            const bool pcm = format == 1 || (format == 0xFFFE && size >= 40 && body + 26 <= b.size() &&
                                             le16(b.data() + body + 24) == 1);
            if (!pcm || w->channels < 1 || w->rate < 1000 || w->rate > 384000 ||
                (w->bits != 8 && w->bits != 16 && w->bits != 24 && w->bits != 32))
                return fail("unsupported wave format");
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt)
                return fail("data before fmt");
            // A recording cut short may still say 0 (or too much): take what is there.
            size_t avail = b.size() - body;
            const size_t n = (size == 0 || size > avail) ? avail : size;
            const size_t block = size_t(w->channels) * (w->bits / 8);
            for (size_t off = 0; off + block <= n; off += block) {
                float sum = 0;
                for (int c = 0; c < w->channels; ++c)
                    sum += sampleAt(b.data() + body + off + size_t(c) * (w->bits / 8), w->bits);
                w->mono.push_back(sum / w->channels);
            }
            return true;
        }
        pos = body + size + (size & 1);
    }
    return fail("no data chunk");
}

// Windowed-sinc resampling; going down, the cut-off sits below the new Nyquist.
std::vector<float> resample(const std::vector<float>& x, int from)
{
    if (from == OutRate || x.empty())
        return x;
    const double ratio = double(OutRate) / from;
    const double cutoff = ratio < 1 ? ratio * 0.95 : 0.95;
    const int half = int(std::ceil(16 / cutoff));
    const size_t outCount = size_t(std::ceil(x.size() * ratio));
    std::vector<float> y(outCount);
    for (size_t n = 0; n < outCount; ++n) {
        const double t = n / ratio;
        const long centre = long(std::floor(t));
        double acc = 0, weight = 0;
        for (long k = centre - half + 1; k <= centre + half; ++k) {
            if (k < 0 || k >= long(x.size()))
                continue;
            const double d = t - k;
            const double a = M_PI * d * cutoff;
            const double sinc = std::fabs(a) < 1e-9 ? 1.0 : std::sin(a) / a;
            const double win = 0.5 + 0.5 * std::cos(M_PI * d / half);
            const double h = sinc * win;
            acc += x[size_t(k)] * h;
            weight += h;
        }
        y[n] = float(weight != 0 ? acc / weight : 0);
    }
    return y;
}

bool modeOf(const std::string& name, Mode* mode)
{
    static const char* names[] = {"MR475", "MR515", "MR59", "MR67", "MR74", "MR795", "MR102", "MR122"};
    for (int i = 0; i < 8; ++i)
        if (name == names[i]) {
            *mode = Mode(i);
            return true;
        }
    return false;
}

bool writeAmr(const std::vector<float>& pcm, Mode mode, const std::string& target)
{
    const std::string part = target + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (!out)
        return fail("cannot write " + part);
    void* enc = Encoder_Interface_init(0);
    bool ok = enc && std::fwrite("#!AMR\n", 1, 6, out) == 6;
    short frame[FrameSamples];
    unsigned char bytes[64];
    for (size_t at = 0; ok && at < pcm.size(); at += FrameSamples) {
        for (int i = 0; i < FrameSamples; ++i) {
            const float v = at + i < pcm.size() ? pcm[at + i] : 0.0f;
            frame[i] = short(std::lround(std::fmax(-1.0f, std::fmin(1.0f, v)) * 32767));
        }
        const int n = Encoder_Interface_Encode(enc, mode, frame, bytes, 0);
        ok = n > 0 && std::fwrite(bytes, 1, size_t(n), out) == size_t(n);
    }
    if (enc)
        Encoder_Interface_exit(enc);
    ok = (std::fclose(out) == 0) && ok;
    if (ok && std::rename(part.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::remove(part.c_str());
        return fail("cannot write " + target);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Mode mode = MR102;
    if (argc != 5 || std::string(argv[1]) != "wav2amr" || !modeOf(argv[4], &mode)) {
        std::fprintf(stderr, "usage: converter wav2amr <in.wav> <out.amr> <MR475|MR515|MR59|MR67|MR74|MR795|MR102|MR122>\n");
        return 2;
    }
    Wave w;
    if (!readWave(argv[2], &w))
        return 1;
    return writeAmr(resample(w.mono, w.rate), mode, argv[3]) ? 0 : 1;
}
