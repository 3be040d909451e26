// Draws the program's icon and writes it as a Windows .ico file with 32-bit images in the sizes
// the shell and the notification area ask for:
//
//   make_icon OUTPUT.ico
//
// The drawing: a rounded square in the program's blues, the rings of a click in amber and a
// white mouse pointer whose tip is at the rings' centre. Plain C++ so that the build can run it
// wherever it builds the program.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Premultiplied values can be blended, summed and averaged channel by channel, and a transparent
// sample adds no colour of its own. The default is fully transparent.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

Rgba colour(int r, int g, int b, double a = 1.0) {
    return {r / 255.0 * a, g / 255.0 * a, b / 255.0 * a, a};
}

// `top` over `under`, both premultiplied.
Rgba over(const Rgba& top, const Rgba& under) {
    const double k = 1.0 - top.a;
    return {top.r + under.r * k, top.g + under.g * k, top.b + under.b * k, top.a + under.a * k};
}

Rgba mix(const Rgba& a, const Rgba& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

struct Pt {
    double x, y;
};

// Even-odd rule: a ray from p to the right flips the answer at each edge it crosses. The first
// test holds only when the edge's ends lie on different sides of p.y, so a horizontal edge is
// skipped and the division never sees b.y == a.y.
bool insidePolygon(const std::vector<Pt>& poly, Pt p) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Pt a = poly[i], b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

// Projects p onto the line through a and b and clamps the position t to 0..1, so beyond an end the
// distance is to that end. Two equal points would divide by zero; t = 0 then measures to a.
double distanceToSegment(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0)
                              : 0.0;
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// j trails i and starts at the last point, so the closing edge is measured too.
double distanceToOutline(const std::vector<Pt>& poly, Pt p) {
    double d = 1e9;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        d = std::min(d, distanceToSegment(p, poly[j], poly[i]));
    }
    return d;
}

// Finds the nearest point of the square shrunk by radius and asks whether p is within radius of
// it. With a square 0..10 and radius 2, (1, 1) is measured from (2, 2): 1 + 1 <= 4 is inside,
// while the corner (0, 0) gives 8 and is outside.
bool insideRoundedSquare(Pt p, double x0, double y0, double x1, double y1, double radius) {
    const double cx = std::clamp(p.x, x0 + radius, x1 - radius);
    const double cy = std::clamp(p.y, y0 + radius, y1 - radius);
    const double dx = p.x - cx, dy = p.y - cy;
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1 && dx * dx + dy * dy <= radius * radius;
}

// One image of `size` x `size` pixels, rows top first, straight (not premultiplied) BGRA.
std::vector<std::uint8_t> draw(int size) {
    const double s = size;
    const Rgba deep = colour(0x1d, 0x3f, 0x7a);
    const Rgba sea = colour(0x1f, 0x8a, 0x9c);
    const Rgba glow = colour(0xff, 0xc8, 0x4a);
    const Rgba faintGlow = colour(0xff, 0xc8, 0x4a, 150 / 255.0);
    const Rgba white = colour(255, 255, 255);

    const Pt tip{s * 0.36, s * 0.30};
    // The pointer below is laid out on a grid about 16 units tall with its tip at (0, 0); this
    // scales it to some 58% of the image. At 64 pixels a unit is 2.32 pixels.
    const double unit = s * 0.58 / 16.0;
    const std::vector<Pt> pointer = {
        {0, 0}, {0, 13}, {3.4, 10.2}, {5.8, 15.4}, {8.0, 14.4}, {5.7, 9.4}, {10.0, 9.4}};
    std::vector<Pt> arrow;
    for (const Pt& p : pointer) {
        arrow.push_back({tip.x + p.x * unit, tip.y + p.y * unit});
    }
    // The floor of one pixel keeps lines visible in small images: at 16 pixels the ring would be
    // 0.72 wide, at 64 it is 2.88.
    const double ringWidth = std::max(1.0, s * 0.045);
    const double outlineWidth = std::max(1.0, s * 0.03);

    constexpr int kSamples = 6;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgba sum;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 6 x 6 grid within the pixel, and their
                    // average smooths the edges. Layers go on from back to front, so the order of
                    // the tests below decides what covers what.
                    const Pt p{x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples};
                    Rgba c;
                    if (insideRoundedSquare(p, s * 0.03, s * 0.03, s * 0.97, s * 0.97, s * 0.2)) {
                        c = mix(sea, deep, std::clamp((p.x + p.y) / (2 * s), 0.0, 1.0));
                    }
                    const double fromTip = std::hypot(p.x - tip.x, p.y - tip.y);
                    if (std::fabs(fromTip - s * 0.13) <= ringWidth / 2) {
                        c = over(glow, c);
                    }
                    // At 16 pixels a single ring reads better.
                    if (size >= 32 && std::fabs(fromTip - s * 0.22) <= ringWidth / 2) {
                        c = over(faintGlow, c);
                    }
                    if (insidePolygon(arrow, p)) {
                        c = over(white, c);
                    }
                    if (distanceToOutline(arrow, p) <= outlineWidth / 2) {
                        c = over(deep, c);
                    }
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    sum.a += c.a;
                }
            }
            const double n = kSamples * kSamples;
            // The output has straight alpha, so the averaged colour is divided by the averaged
            // alpha. A pixel half covered by opaque amber has red 0.5 and alpha 0.5, which gives
            // red 255 and alpha 128. Zero alpha skips the division.
            const double a = sum.a / n;
            auto channel = [a](double premultiplied) {
                return static_cast<std::uint8_t>(
                    std::lround(a > 0 ? std::clamp(premultiplied / a, 0.0, 1.0) * 255 : 0));
            };
            std::uint8_t* px = &out[(static_cast<std::size_t>(y) * size + x) * 4];
            px[0] = channel(sum.b / n);
            px[1] = channel(sum.g / n);
            px[2] = channel(sum.r / n);
            px[3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255));
        }
    }
    return out;
}

void put16(std::string& b, unsigned v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>((v >> 8) & 0xff));
}

// Low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// The image as an icon resource: a BITMAPINFOHEADER of twice the height, the colour rows
// bottom first, then the transparency mask (1 where the pixel is fully transparent).
std::string iconImage(int size, const std::vector<std::uint8_t>& bgra) {
    // Mask rows hold one bit a pixel, padded to whole 32-bit words: 20 pixels take 4 bytes, 40
    // take 8.
    const int maskStride = ((size + 31) / 32) * 4;
    std::string b;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(size));
    put32(b, static_cast<std::uint32_t>(size * 2));
    put16(b, 1);
    put16(b, 32);
    put32(b, 0);  // BI_RGB
    put32(b, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    for (int y = size - 1; y >= 0; --y) {
        b.append(reinterpret_cast<const char*>(&bgra[static_cast<std::size_t>(y) * size * 4]),
                 static_cast<std::size_t>(size) * 4);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskStride), '\0');
        for (int x = 0; x < size; ++x) {
            if (bgra[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        b += row;
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    constexpr std::array<int, 8> kSizes = {16, 20, 24, 32, 40, 48, 64, 128};
    std::vector<std::string> images;
    for (int size : kSizes) {
        images.push_back(iconImage(size, draw(size)));
    }
    std::string file;
    put16(file, 0);
    put16(file, 1);  // icon
    put16(file, static_cast<unsigned>(images.size()));
    // Image data starts after the 6-byte header and a 16-byte entry for each image, at 134 for
    // eight. The 16-pixel image takes 40 + 1024 + 64 = 1128 bytes, so the next starts at 1262. The
    // images must be appended in the order of their entries.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = kSizes[i];
        file.push_back(static_cast<char>(size >= 256 ? 0 : size));
        file.push_back(static_cast<char>(size >= 256 ? 0 : size));
        file.push_back(0);  // no palette
        file.push_back(0);
        put16(file, 1);   // planes
        put16(file, 32);  // bits per pixel
        put32(file, static_cast<std::uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) {
        file += image;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the check below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
