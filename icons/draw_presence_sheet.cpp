// Draws the tray's presence sprite sheet: 12 rows (one per presence state, in state order) of
// 8 frames of 64 x 64, one round face on a transparent background. Writes the PNG given as
// the only argument. Build and run it with
//   cmake --build build --target kelvo_draw_presence_sheet &&
//   build/src/kelvo_draw_presence_sheet icons/presence_sheet.png
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr int kFrame = 64, kColumns = 8, kRows = 12;
constexpr int kWidth = kFrame * kColumns, kHeight = kFrame * kRows;
constexpr int kSamples = 4;  // per axis, for smooth edges
constexpr double kPi = std::numbers::pi;

struct Colour {
  double r, g, b, a = 1.0;
};
constexpr Colour kFace{0.49, 0.42, 0.95};
constexpr Colour kFaceLight{0.64, 0.58, 1.0};
constexpr Colour kInk{0.13, 0.10, 0.28};
constexpr Colour kWhite{1, 1, 1};
constexpr Colour kGreen{0.18, 0.80, 0.44};
constexpr Colour kOrange{1.0, 0.55, 0.10};
constexpr Colour kPencil{1.0, 0.82, 0.40};

using Inside = std::function<bool(double x, double y)>;
struct Layer {
  Inside inside;
  Colour colour;
  bool face_shade = false;  // the face's soft top light
};

Inside disc(double cx, double cy, double r) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
Inside ellipse(double cx, double cy, double rx, double ry) {
  return [=](double x, double y) {
    double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  };
}
Inside segment(double x0, double y0, double x1, double y1, double width) {
  return [=](double x, double y) {
    double vx = x1 - x0, vy = y1 - y0;
    double t = std::clamp(((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    double dx = x - (x0 + t * vx), dy = y - (y0 + t * vy);
    return dx * dx + dy * dy <= width * width / 4;
  };
}
Inside ring(double cx, double cy, double r, double width) {
  return [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - r) <= width / 2; };
}
// A stroke along the circle (cx, cy, r) from angle a0 to a1 (radians, y down, clockwise).
Inside arc(double cx, double cy, double r, double a0, double a1, double width) {
  return [=](double x, double y) {
    double d = std::hypot(x - cx, y - cy);
    if (std::abs(d - r) > width / 2) return false;
    double a = std::atan2(y - cy, x - cx);
    double span = std::fmod(a1 - a0 + 4 * kPi, 2 * kPi);
    double from = std::fmod(a - a0 + 4 * kPi, 2 * kPi);
    return from <= span;
  };
}

class Frame {
 public:
  void add(Inside inside, Colour colour) { layers_.push_back({std::move(inside), colour}); }
  void line(std::initializer_list<std::array<double, 2>> points, double width, Colour c) {
    const std::array<double, 2>* prev = nullptr;
    for (const auto& p : points) {
      if (prev) add(segment((*prev)[0], (*prev)[1], p[0], p[1], width), c);
      prev = &p;
    }
  }
  void face() { layers_.push_back({disc(32, 32, 27), kFace, true}); }
  void eye(double cx, double cy, double look_x, double look_y, double open = 1.0) {
    if (open < 0.25) {
      line({{cx - 4.5, cy}, {cx + 4.5, cy}}, 2.4, kInk);
      return;
    }
    add(ellipse(cx, cy, 4.6, 6.0 * open), kWhite);
    add(ellipse(cx + look_x, cy + look_y * open, 2.6, 2.9 * open), kInk);
  }
  void eyes(double look_x = 0, double look_y = 0, double open = 1.0) {
    eye(22, 27, look_x, look_y, open);
    eye(42, 27, look_x, look_y, open);
  }
  void smile(double r = 9, double width = 2.6) {
    add(arc(32, 33, r, 0.25 * kPi, 0.75 * kPi, width), kWhite);
  }
  void status_dot(Colour c, double pulse = 0) {
    add(disc(52, 52, 8.2 + pulse), kWhite);
    add(disc(52, 52, 6.2 + pulse), c);
  }
  void render(std::vector<std::uint8_t>& sheet, int row, int col) const {
    for (int py = 0; py < kFrame; ++py) {
      for (int px = 0; px < kFrame; ++px) {
        double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
            Colour c{0, 0, 0, 0};
            for (const Layer& layer : layers_) {
              if (!layer.inside(x, y)) continue;
              c = layer.colour;
              if (layer.face_shade) {
                double light = std::clamp(1.0 - std::hypot(x - 24, y - 18) / 30.0, 0.0, 1.0);
                c = {kFace.r + (kFaceLight.r - kFace.r) * light,
                     kFace.g + (kFaceLight.g - kFace.g) * light,
                     kFace.b + (kFaceLight.b - kFace.b) * light, 1};
              }
            }
            r += c.r * c.a;
            g += c.g * c.a;
            b += c.b * c.a;
            a += c.a;
          }
        }
        const double n = kSamples * kSamples;
        std::uint8_t* out = &sheet[((row * kFrame + py) * kWidth + col * kFrame + px) * 4];
        auto byte = [](double v) {
          return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        };
        out[0] = a > 0 ? byte(r / a) : 0;
        out[1] = a > 0 ? byte(g / a) : 0;
        out[2] = a > 0 ? byte(b / a) : 0;
        out[3] = byte(a / n);
      }
    }
  }

 private:
  std::vector<Layer> layers_;
};

// Frame k of the state's row; t runs from 0 to 1 over the row.
Frame draw(int state, int k) {
  const double t = k / double(kColumns);
  const double wave = std::sin(2 * kPi * t);
  Frame f;
  f.face();
  switch (state) {
    case 0:  // idle: a calm smile, a blink now and then
      f.eyes(0, 0, k == 6 ? 0.1 : 1.0);
      f.smile();
      break;
    case 1:  // listening: wide eyes, a small round mouth, a green dot
      f.eyes(0, -0.5, 1.1);
      f.add(ring(32, 42, 3.2, 2.2), kWhite);
      f.status_dot(kGreen, 0.8 * (wave + 1) / 2);
      break;
    case 2:  // thinking: eyes up and aside, a thought trail
      f.eyes(1.6, -2.6);
      f.line({{28, 42}, {37, 41}}, 2.4, kWhite);
      for (int i = 0; i < 3; ++i) {
        double r = 1.8 + 0.5 * i + (i == k % 3 ? 0.8 : 0.0);
        f.add(disc(44 + 5.5 * i, 15 - 4.5 * i, r + 1.1), kInk);
        f.add(disc(44 + 5.5 * i, 15 - 4.5 * i, r), kWhite);
      }
      break;
    case 3: {  // working: focused eyes, a ring turning round the face
      f.eyes(0, 1.2, 0.7);
      f.line({{26, 41}, {38, 41}}, 2.4, kWhite);
      double a = 2 * kPi * t - kPi / 2;
      f.add(arc(32, 32, 30.2, a, a + kPi / 2, 2.6), kFace);
      break;
    }
    case 4:  // researching: a magnifying glass over the right eye
      f.eyes(0.8 * wave, 0);
      f.add(ring(42, 27, 7.6, 2.6), kInk);
      f.line({{47.5, 32.5}, {55, 40}}, 3.6, kInk);
      f.smile(8, 2.2);
      break;
    case 5:  // coding: eyes down on "</>"
      f.eyes(0, 2.0);
      f.line({{25, 38}, {20, 43}, {25, 48}}, 2.3, kWhite);
      f.line({{35, 37 + 0.5 * wave}, {30, 49 + 0.5 * wave}}, 2.3, kWhite);
      f.line({{39, 38}, {44, 43}, {39, 48}}, 2.3, kWhite);
      break;
    case 6:  // writing: a pencil at work
      f.eyes(1.6, 2.2);
      f.line({{27, 41}, {34, 41}}, 2.2, kWhite);
      f.line({{41 + wave, 51}, {55 + wave, 37}}, 5.0, kPencil);
      f.add(disc(40 + wave, 52, 2.0), kInk);
      break;
    case 7:  // waiting: brows up, three dots of a mouth, a green dot
      f.eyes(0, 0);
      f.line({{18, 17}, {26, 16}}, 2.2, kInk);
      f.line({{38, 16}, {46, 17}}, 2.2, kInk);
      for (int i = 0; i < 3; ++i) f.add(disc(26 + 6 * i, 42, i == k % 3 ? 2.2 : 1.6), kWhite);
      f.status_dot(kGreen);
      break;
    case 8: {  // speaking: an open mouth that moves
      f.eyes(0, 0);
      double open = 2.0 + 2.5 * std::abs(std::sin(kPi * t * 2));
      f.add(ellipse(32, 41, 6.5, open + 1.0), kWhite);
      f.add(ellipse(32, 41, 5.0, open), kInk);
      break;
    }
    case 9:  // success: happy eyes, a broad smile, a green dot
      f.add(arc(22, 29, 5, 1.15 * kPi, 1.85 * kPi, 2.6), kWhite);
      f.add(arc(42, 29, 5, 1.15 * kPi, 1.85 * kPi, 2.6), kWhite);
      f.add([](double x,
               double y) { return y >= 36 && (x - 32) * (x - 32) + (y - 36) * (y - 36) <= 100; },
            kWhite);
      f.status_dot(kGreen);
      break;
    case 10:  // error: worried brows, a frown, an orange dot
      f.eyes(0, 0.5);
      f.line({{17, 19}, {26, 21}}, 2.2, kInk);
      f.line({{38, 21}, {47, 19}}, 2.2, kInk);
      f.add(arc(32, 50, 8, 1.25 * kPi, 1.75 * kPi, 2.6), kWhite);
      f.status_dot(kOrange, 0.5 * (wave + 1) / 2);
      break;
    case 11: {  // sleeping: closed eyes and a drifting "z"
      f.add(arc(22, 25, 5, 0.15 * kPi, 0.85 * kPi, 2.4), kInk);
      f.add(arc(42, 25, 5, 0.15 * kPi, 0.85 * kPi, 2.4), kInk);
      f.add(ellipse(32, 42, 3, 2), kInk);
      double up = 3 * t;
      f.line({{44, 15 - up}, {51, 15 - up}, {44, 22 - up}, {51, 22 - up}}, 2.0, kWhite);
      break;
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> sheet(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kColumns; ++col) draw(row, col).render(sheet, row, col);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[1], 0, sheet.data(), 0, nullptr)) {
    std::fprintf(stderr, "couldn't write %s: %s\n", argv[1], image.message);
    return 1;
  }
  return 0;
}
