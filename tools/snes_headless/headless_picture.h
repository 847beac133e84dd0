// The picture a capture keeps, at the resolution the console made it: 256
// pixels wide, or 512 when any line of it was drawn at double width (BG
// modes 5 and 6, pseudo-hi-res); 224 lines, or 448 when the field began
// interlaced, both fields woven together as the PPU drew them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Ppu;

class HeadlessPicture {
 public:
  // Notes, before a frame runs, whether its field begins interlaced: a
  // program that sets SETINI bit 0 partway down a field has the following
  // field interlaced, not this one.
  void field_begins(const Ppu *ppu);
  // Binds the frame buffer and the double-width surface to `ppu` for the
  // frame about to be drawn (its draw hook runs in between).
  void bind(Ppu *ppu);
  // Takes the field just drawn into the picture and unbinds both buffers.
  void take(Ppu *ppu);

  int width() const { return width_; }
  int height() const { return height_; }
  size_t pitch() const { return size_t(width_) * 4; }
  // XRGB8888 rows of width() pixels; empty before the first take().
  const uint32_t *pixels() const { return out_.data(); }

 private:
  static constexpr int kLines = 224;

  int field_width_ = 256;  // 256 + the side space on both sides
  std::vector<uint32_t> main_, sub_;
  // The last two fields, each row at double width (a single-width pixel
  // twice), and whether any of its lines had two pixels per column.
  struct Field {
    std::vector<uint32_t> rows;
    bool wide = false;
    bool interlaced = false;  // SETINI bit 0 when it was taken
    bool odd = false;
    bool valid = false;
  };
  Field fields_[2];  // [0] the latest
  std::vector<uint32_t> out_;
  int width_ = 0, height_ = 0;
  bool began_interlaced_ = false;  // as field_begins() found it
};
