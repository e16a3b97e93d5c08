#include "decoding/jpeg_dc_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "decoding/decoders.h"

namespace hw::decoding {
namespace {

// Marker codes (the byte after 0xFF).
constexpr int kSof0 = 0xC0, kSof2 = 0xC2, kDht = 0xC4, kRst0 = 0xD0, kSoi = 0xD8,
              kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDri = 0xDD, kApp0 = 0xE0, kApp14 = 0xEE,
              kApp15 = 0xEF, kCom = 0xFE;

constexpr int kMaxComponents = 4;
constexpr int kMaxBlocksInMcu = 10;

// Reads within one range of bytes; every read says whether the bytes were there.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t left() const { return size_ - pos_; }
  std::size_t pos() const { return pos_; }
  bool byte(int& out) {
    if (pos_ >= size_) return false;
    out = data_[pos_++];
    return true;
  }
  bool word(int& out) {
    if (left() < 2) return false;
    out = (data_[pos_] << 8) | data_[pos_ + 1];
    pos_ += 2;
    return true;
  }
  // The next `n` bytes as a cursor of their own.
  bool take(std::size_t n, Cursor& out) {
    if (left() < n) return false;
    out = Cursor(data_ + pos_, n);
    pos_ += n;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A Huffman table as decoded bit by bit (maximum code per length), with an 8-bit lookahead
// for the short codes that make most of a DC scan.
struct HuffmanTable {
  bool valid = false;       // the code lengths form a code libjpeg-turbo accepts
  bool dcSymbols = false;   // every symbol is a DC magnitude (0..15)
  std::array<int, 17> maxCode{};
  std::array<int, 17> offset{};
  std::array<std::uint8_t, 256> symbols{};
  std::array<std::uint16_t, 256> fast{};  // (length << 8) | symbol, 0 for longer codes

  void define(const std::array<int, 17>& counts, Cursor values) {
    *this = HuffmanTable{};
    valid = true;
    dcSymbols = true;
    int count = 0;
    int code = 0;
    for (int length = 1; length <= 16; ++length) {
      offset[length] = count - code;
      for (int i = 0; i < counts[length]; ++i, ++code, ++count) {
        int symbol = 0;
        values.byte(symbol);
        symbols[count] = static_cast<std::uint8_t>(symbol);
        if (symbol > 15) dcSymbols = false;
        if (length <= 8 && code < (1 << length)) {
          const int first = code << (8 - length);
          for (int k = 0; k < (1 << (8 - length)); ++k)
            fast[first + k] = static_cast<std::uint16_t>((length << 8) | symbol);
        }
      }
      maxCode[length] = counts[length] ? code - 1 : -1;
      // No code may be all ones, nor may the codes of a length run past its bits.
      if (code >= (1 << length)) valid = false;
      code <<= 1;
    }
  }
};

// The entropy-coded bits of one scan: bytes up to the next marker, with stuffed zero bytes
// removed. Reading past the marker is a failure, never invented bits.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size, std::size_t pos)
      : data_(data), size_(size), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  bool bits(int n, int& out) {
    while (count_ < n)
      if (!fill()) return false;
    count_ -= n;
    out = static_cast<int>((buffer_ >> count_) & ((1u << n) - 1));
    return true;
  }

  bool decode(const HuffmanTable& table, int& symbol) {
    while (count_ < 8 && fill()) {
    }
    if (count_ >= 8) {
      const std::uint16_t entry = table.fast[(buffer_ >> (count_ - 8)) & 0xFF];
      if (entry) {
        count_ -= entry >> 8;
        symbol = entry & 0xFF;
        return true;
      }
    }
    int code = 0;
    for (int length = 1; length <= 16; ++length) {
      int bit = 0;
      if (!bits(1, bit)) return false;
      code = (code << 1) | bit;
      if (code <= table.maxCode[length]) {
        const int index = code + table.offset[length];
        if (index < 0 || index > 255) return false;
        symbol = table.symbols[index];
        return true;
      }
    }
    return false;  // no such code
  }

 private:
  bool fill() {
    if (pos_ >= size_) return false;
    const std::uint8_t b = data_[pos_];
    if (b == 0xFF) {
      if (pos_ + 1 >= size_ || data_[pos_ + 1] != 0x00) return false;  // a marker
      pos_ += 2;
    } else {
      pos_ += 1;
    }
    buffer_ = (buffer_ << 8) | b;
    count_ += 8;
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
  std::uint32_t buffer_ = 0;
  int count_ = 0;
};

enum class ColourModel { Grey, YCbCr, Rgb, Cmyk, Ycck };

struct Component {
  int id = 0;
  int h = 1, v = 1;
  int quantTable = 0;
  int dcTable = 0, acTable = 0;
  bool quantLatched = false;
  std::int16_t quant = 0;  // the DC quantiser, as the IDCT multiplies by it
  int dcBits = -1;         // successive approximation bit of the DC so far; -1: no DC scan yet
  bool acSeen = false;     // some AC scan carried one of its first nine AC coefficients
  int blocksWide = 0, blocksHigh = 0;
  std::vector<std::int16_t> dc;  // blocksWide × blocksHigh coefficients
  // Output geometry, set once every scan is read.
  int scaled = 1;                // samples per block side (libjpeg-turbo's DCT scaled size)
  int hExpand = 1, vExpand = 1;  // output pixels per sample
};

// The DC path's decoder: reads the whole file once, keeping the DC coefficients only.
class DcDecoder {
 public:
  explicit DcDecoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool read();

  int width() const { return width_; }
  int height() const { return height_; }
  int outWidth() const { return (width_ + 7) / 8; }
  int outHeight() const { return (height_ + 7) / 8; }
  int componentCount() const { return static_cast<int>(components_.size()); }
  bool estimated(int c) const { return components_[static_cast<std::size_t>(c)].scaled > 1; }
  ColourModel model() const { return model_; }
  bool sawAdobe() const { return sawAdobe_; }
  // Samples of component `c` for output row `y`, outWidth() of them.
  void sampleRow(int c, int y, std::uint8_t* out) const;

 private:
  bool readFrame(Cursor segment);
  bool readHuffmanTables(Cursor segment);
  bool readQuantTables(Cursor segment);
  bool readScan(Cursor segment, std::size_t& pos);
  bool decodeDcScan(const std::array<int, kMaxComponents>& members, int count, int ah, int al,
                    std::size_t& pos);
  bool prepareOutput();
  void chooseModel();
  std::size_t nextMarker(std::size_t pos, bool restarts = false) const;

  std::span<const std::uint8_t> bytes_;
  int width_ = 0, height_ = 0;
  int maxH_ = 1, maxV_ = 1;
  std::vector<Component> components_;
  std::array<HuffmanTable, 4> dcTables_{};
  std::array<HuffmanTable, 4> acTables_{};
  std::array<int, 4> quantDc_{};
  std::array<bool, 4> quantDefined_{};
  int restartInterval_ = 0;
  bool sawFrame_ = false;
  bool sawScan_ = false;
  bool sawJfif_ = false;
  bool sawAdobe_ = false;
  int adobeTransform_ = 0;
  ColourModel model_ = ColourModel::YCbCr;
};

// The position of the next marker at or after `pos`, stepping over entropy-coded data (and
// over restart markers unless `restarts`); the size of the input when there is none.
std::size_t DcDecoder::nextMarker(std::size_t pos, bool restarts) const {
  const std::uint8_t* data = bytes_.data();
  const std::size_t size = bytes_.size();
  while (pos + 1 < size) {
    const void* found = std::memchr(data + pos, 0xFF, size - pos - 1);
    if (!found) return size;
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    const std::uint8_t next = data[pos + 1];
    if (next == 0x00 || (!restarts && next >= kRst0 && next <= kRst0 + 7)) {
      pos += 2;
    } else if (next == 0xFF) {
      pos += 1;  // fill byte
    } else {
      return pos;
    }
  }
  return size;
}

bool DcDecoder::read() {
  const std::uint8_t* data = bytes_.data();
  const std::size_t size = bytes_.size();
  if (size < 4 || data[0] != 0xFF || data[1] != kSoi) return false;
  std::size_t pos = 2;
  for (;;) {
    // Markers follow one another directly (fill bytes allowed), except after a scan's data.
    if (pos >= size || data[pos] != 0xFF) return false;
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) return false;
    const int marker = data[pos++];
    if (marker == kEoi) return sawScan_ && prepareOutput();
    if (marker < kSof0 || marker == 0xFF || (marker >= kRst0 && marker <= kSoi)) return false;
    Cursor rest(data + pos, size - pos);
    int length = 0;
    Cursor segment(nullptr, 0);
    if (!rest.word(length) || length < 2 || !rest.take(static_cast<std::size_t>(length - 2), segment))
      return false;
    pos += static_cast<std::size_t>(length);
    bool ok = true;
    if (marker == kSof2) {
      ok = !sawFrame_ && readFrame(segment);
    } else if (marker == kDht) {
      ok = readHuffmanTables(segment);
    } else if (marker == kDqt) {
      ok = readQuantTables(segment);
    } else if (marker == kDri) {
      ok = segment.word(restartInterval_) && segment.left() == 0;
    } else if (marker == kSos) {
      ok = sawFrame_ && readScan(segment, pos);
    } else if (marker == kApp0 || marker == kApp14) {
      // The colour model is settled by the markers before the first scan.
      if (sawScan_) return false;
      std::array<int, 12> head{};
      const std::size_t n = std::min<std::size_t>(segment.left(), head.size());
      for (std::size_t i = 0; i < n; ++i) segment.byte(head[i]);
      if (marker == kApp0 && n >= 5 && segment.left() + n >= 14 && head[0] == 'J' &&
          head[1] == 'F' && head[2] == 'I' && head[3] == 'F' && head[4] == 0)
        sawJfif_ = true;
      if (marker == kApp14 && n >= 12 && head[0] == 'A' && head[1] == 'd' && head[2] == 'o' &&
          head[3] == 'b' && head[4] == 'e') {
        sawAdobe_ = true;
        adobeTransform_ = head[11];
      }
    } else if ((marker >= kApp0 && marker <= kApp15) || marker == kCom) {
      // Skipped.
    } else {
      return false;  // other frame types, arithmetic coding, DNL, and the rest
    }
    if (!ok) return false;
  }
}

bool DcDecoder::readFrame(Cursor segment) {
  int precision = 0, count = 0;
  if (!segment.byte(precision) || !segment.word(height_) || !segment.word(width_) ||
      !segment.byte(count))
    return false;
  // libjpeg-turbo's own size limit, then ours.
  if (precision != 8 || width_ == 0 || height_ == 0 || width_ > 65500 || height_ > 65500 ||
      tooManyPixels(width_, height_))
    return false;
  if ((count != 1 && count != 3 && count != kMaxComponents) ||
      segment.left() != static_cast<std::size_t>(count) * 3)
    return false;
  components_.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component& c = components_[i];
    int factors = 0;
    segment.byte(c.id);
    segment.byte(factors);
    segment.byte(c.quantTable);
    c.h = factors >> 4;
    c.v = factors & 15;
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (components_[j].id == c.id) return false;
    maxH_ = std::max(maxH_, c.h);
    maxV_ = std::max(maxV_, c.v);
  }
  for (Component& c : components_) {
    // ceil(ceil(size · factor / max) / 8)
    c.blocksWide = static_cast<int>((static_cast<long>(width_) * c.h + 8L * maxH_ - 1) / (8L * maxH_));
    c.blocksHigh =
        static_cast<int>((static_cast<long>(height_) * c.v + 8L * maxV_ - 1) / (8L * maxV_));
    c.dc.assign(static_cast<std::size_t>(c.blocksWide) * static_cast<std::size_t>(c.blocksHigh), 0);
  }
  sawFrame_ = true;
  return true;
}

bool DcDecoder::readHuffmanTables(Cursor segment) {
  while (segment.left() > 16) {
    int index = 0;
    segment.byte(index);
    std::array<int, 17> counts{};
    int total = 0;
    for (int length = 1; length <= 16; ++length) {
      segment.byte(counts[length]);
      total += counts[length];
    }
    Cursor values(nullptr, 0);
    if (total > 256 || !segment.take(static_cast<std::size_t>(total), values)) return false;
    const int kind = index >> 4;
    const int slot = index & 15;
    if (kind > 1 || slot > 3) return false;
    (kind == 0 ? dcTables_ : acTables_)[static_cast<std::size_t>(slot)].define(counts, values);
  }
  return segment.left() == 0;
}

bool DcDecoder::readQuantTables(Cursor segment) {
  while (segment.left() > 0) {
    int index = 0;
    segment.byte(index);
    const bool wide = (index >> 4) != 0;
    const int slot = index & 15;
    Cursor values(nullptr, 0);
    if (slot > 3 || !segment.take(wide ? 128 : 64, values)) return false;
    int first = 0;
    if (wide ? !values.word(first) : !values.byte(first)) return false;
    quantDc_[static_cast<std::size_t>(slot)] = first;  // zigzag position 0 is the DC
    quantDefined_[static_cast<std::size_t>(slot)] = true;
  }
  return true;
}

void DcDecoder::chooseModel() {
  // As libjpeg-turbo guesses it from the markers and component identifiers.
  if (components_.size() == 1) {
    model_ = ColourModel::Grey;
  } else if (components_.size() == 3) {
    if (sawJfif_) {
      model_ = ColourModel::YCbCr;
    } else if (sawAdobe_) {
      model_ = adobeTransform_ == 0 ? ColourModel::Rgb : ColourModel::YCbCr;
    } else {
      const bool rgbIds =
          components_[0].id == 'R' && components_[1].id == 'G' && components_[2].id == 'B';
      model_ = rgbIds ? ColourModel::Rgb : ColourModel::YCbCr;
    }
  } else {
    model_ = sawAdobe_ ? (adobeTransform_ == 0 ? ColourModel::Cmyk : ColourModel::Ycck)
                       : ColourModel::Cmyk;
  }
}

bool DcDecoder::readScan(Cursor segment, std::size_t& pos) {
  int count = 0;
  if (!segment.byte(count) || count < 1 || count > kMaxComponents ||
      segment.left() != static_cast<std::size_t>(count) * 2 + 3)
    return false;
  std::array<int, kMaxComponents> members{};
  for (int i = 0; i < count; ++i) {
    int id = 0, tables = 0;
    segment.byte(id);
    segment.byte(tables);
    // As libjpeg-turbo matches them: a component listed i-th is one of the frame's i-th or
    // later (it refuses a scan that names an earlier one after a later one).
    int found = -1;
    for (std::size_t c = static_cast<std::size_t>(i); c < components_.size(); ++c)
      if (components_[c].id == id) found = static_cast<int>(c);
    if (found < 0) return false;
    for (int j = 0; j < i; ++j)
      if (members[static_cast<std::size_t>(j)] == found) return false;
    members[static_cast<std::size_t>(i)] = found;
    Component& c = components_[static_cast<std::size_t>(found)];
    c.dcTable = tables >> 4;
    c.acTable = tables & 15;
  }
  int ss = 0, se = 0, approximation = 0;
  segment.byte(ss);
  segment.byte(se);
  segment.byte(approximation);
  const int ah = approximation >> 4;
  const int al = approximation & 15;
  const bool dcBand = ss == 0;
  // The scan parameters libjpeg-turbo accepts.
  if (dcBand ? se != 0 : (ss > se || se > 63 || count != 1)) return false;
  if ((ah != 0 && al != ah - 1) || al > 13) return false;

  if (!sawScan_) chooseModel();
  sawScan_ = true;
  for (int i = 0; i < count; ++i) {
    Component& c = components_[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])];
    if (!c.quantLatched) {  // a component's quantisers are the ones in force at its first scan
      if (!quantDefined_[static_cast<std::size_t>(c.quantTable)]) return false;
      c.quant = static_cast<std::int16_t>(quantDc_[static_cast<std::size_t>(c.quantTable)]);
      c.quantLatched = true;
    }
    if (dcBand) {
      // A first DC scan once per component, then each refinement one bit further.
      if (ah == 0 ? c.dcBits != -1 : c.dcBits != ah) return false;
      if (ah == 0 && (c.dcTable > 3 || !dcTables_[static_cast<std::size_t>(c.dcTable)].valid ||
                      !dcTables_[static_cast<std::size_t>(c.dcTable)].dcSymbols))
        return false;
    } else {
      // Detail: only checked for what would stop libjpeg-turbo, then stepped over.
      if (c.dcBits < 0 || c.acTable > 3 ||
          !acTables_[static_cast<std::size_t>(c.acTable)].valid)
        return false;
      if (ss <= 9) c.acSeen = true;
    }
  }
  if (!dcBand) {
    pos = nextMarker(pos);
    return pos < bytes_.size();
  }
  if (!decodeDcScan(members, count, ah, al, pos)) return false;
  for (int i = 0; i < count; ++i)
    components_[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])].dcBits = al;
  return true;
}

bool DcDecoder::decodeDcScan(const std::array<int, kMaxComponents>& members, int count, int ah,
                             int al, std::size_t& pos) {
  // One block per MCU in a scan of one component; otherwise each component's h × v blocks,
  // MCUs covering the picture (the blocks past a component's edge are decoded, not kept).
  long mcusWide = 0, mcusHigh = 0;
  if (count == 1) {
    const Component& c = components_[static_cast<std::size_t>(members[0])];
    mcusWide = c.blocksWide;
    mcusHigh = c.blocksHigh;
  } else {
    mcusWide = (width_ + 8L * maxH_ - 1) / (8L * maxH_);
    mcusHigh = (height_ + 8L * maxV_ - 1) / (8L * maxV_);
    int blocks = 0;
    for (int i = 0; i < count; ++i) {
      const Component& c = components_[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])];
      blocks += c.h * c.v;
    }
    if (blocks > kMaxBlocksInMcu) return false;
  }

  BitReader reader(bytes_.data(), bytes_.size(), pos);
  std::array<long, kMaxComponents> predictors{};
  const long mcus = mcusWide * mcusHigh;
  int restartsLeft = restartInterval_;
  int nextRestart = 0;
  for (long mcu = 0; mcu < mcus; ++mcu) {
    if (restartInterval_ != 0) {
      if (restartsLeft == 0) {
        // The interval ends at its restart marker, RST0 to RST7 in turn.
        const std::size_t marker = nextMarker(reader.pos(), true);
        if (marker + 1 >= bytes_.size() || bytes_[marker + 1] != kRst0 + nextRestart) return false;
        reader = BitReader(bytes_.data(), bytes_.size(), marker + 2);
        nextRestart = (nextRestart + 1) & 7;
        predictors.fill(0);
        restartsLeft = restartInterval_;
      }
      --restartsLeft;
    }
    const long mx = mcu % mcusWide;
    const long my = mcu / mcusWide;
    for (int i = 0; i < count; ++i) {
      Component& c = components_[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])];
      const int bw = count == 1 ? 1 : c.h;
      const int bh = count == 1 ? 1 : c.v;
      for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
          const long x = mx * bw + bx;
          const long y = my * bh + by;
          const bool kept = x < c.blocksWide && y < c.blocksHigh;
          std::int16_t* coefficient =
              kept ? &c.dc[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.blocksWide) +
                           static_cast<std::size_t>(x)]
                   : nullptr;
          if (ah == 0) {
            int magnitude = 0;
            if (!reader.decode(dcTables_[static_cast<std::size_t>(c.dcTable)], magnitude))
              return false;
            int diff = 0;
            if (magnitude > 0) {
              int raw = 0;
              if (!reader.bits(magnitude, raw)) return false;
              diff = raw < (1 << (magnitude - 1)) ? raw - (1 << magnitude) + 1 : raw;
            }
            long& predictor = predictors[static_cast<std::size_t>(i)];
            predictor += diff;
            if (predictor > INT_MAX || predictor < INT_MIN) return false;
            if (coefficient)
              *coefficient = static_cast<std::int16_t>(static_cast<std::uint32_t>(predictor) << al);
          } else {
            int bit = 0;
            if (!reader.bits(1, bit)) return false;
            if (coefficient && bit) *coefficient = static_cast<std::int16_t>(*coefficient | (1 << al));
          }
        }
      }
    }
  }
  pos = nextMarker(reader.pos());
  return pos < bytes_.size();
}

// A sample from eight times its offset from mid-grey (a dequantised DC), rounded and range
// limited as libjpeg-turbo's reduced IDCTs do it: values far out of range wrap there.
std::int16_t toSample(long value) {
  long level = ((value + 4) >> 3) & 1023;
  if (level >= 512) level -= 1024;
  return static_cast<std::int16_t>(std::clamp<long>(level + 128, 0, 255));
}

// The weight of the first horizontal (or vertical) AC coefficient in sample `i` of a block
// reduced to `n` samples a side, relative to the DC: the mean of its cosine basis over the
// pixels the sample covers.
double firstAcWeight(int n, int i) {
  const double pi = 3.14159265358979323846;
  double sum = 0;
  for (int x = i * 8 / n; x < (i + 1) * 8 / n; ++x) sum += std::cos((2 * x + 1) * pi / 16);
  return std::sqrt(2.0) * sum * n / 8;
}

bool DcDecoder::prepareOutput() {
  for (Component& c : components_) {
    // Without any DC, or without any of its first AC coefficients (where libjpeg-turbo
    // would smooth the DC itself), a component is left to libjpeg-turbo.
    if (c.dcBits < 0 || !c.acSeen) return false;
    // libjpeg-turbo's scaled IDCT size for the component at 1/8, then whole-number
    // upsampling from there (fractional ratios are refused there too).
    c.scaled = 1;
    while (c.scaled < 8 && maxH_ % (c.h * c.scaled * 2) == 0 && maxV_ % (c.v * c.scaled * 2) == 0)
      c.scaled *= 2;
    const int hIn = c.h * c.scaled;
    const int vIn = c.v * c.scaled;
    if (maxH_ % hIn != 0 || maxV_ % vIn != 0) return false;
    c.hExpand = maxH_ / hIn;
    c.vExpand = maxV_ / vIn;
    // One sample per block: the block's IDCT at 1x1 is its DC alone.
    if (c.scaled == 1)
      for (std::int16_t& value : c.dc) value = toSample(static_cast<long>(value) * c.quant);
  }
  return true;
}

void DcDecoder::sampleRow(int ci, int y, std::uint8_t* out) const {
  const Component& c = components_[static_cast<std::size_t>(ci)];
  const int w = outWidth();
  const int sy = y / c.vExpand;
  if (c.scaled == 1) {
    const std::int16_t* row = c.dc.data() + static_cast<std::size_t>(sy) * c.blocksWide;
    for (int x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(row[x / c.hExpand]);
    return;
  }
  // Several samples per block, where libjpeg-turbo runs a reduced IDCT over the block's
  // first coefficients. Those are not here: they are estimated from the neighbouring
  // blocks' DCs as libjpeg-turbo's block smoothing estimates coefficients it has not yet
  // received (JPEG K.8), and the reduced IDCT evaluated with the estimates.
  const int n = c.scaled;
  const int by = sy / n;
  const double ky = firstAcWeight(n, sy % n);
  const auto dc = [&c](int bx, int dy, int dx) {  // dequantised, neighbours at the edges repeated
    const int x = std::clamp(bx + dx, 0, c.blocksWide - 1);
    const int y = std::clamp(dy, 0, c.blocksHigh - 1);
    return static_cast<double>(c.dc[static_cast<std::size_t>(y) * c.blocksWide + x]) * c.quant;
  };
  std::array<double, 8> kx{};
  for (int i = 0; i < n; ++i) kx[static_cast<std::size_t>(i)] = firstAcWeight(n, i);
  const int step = n * c.hExpand;  // output pixels per block
  for (int bx = 0, x0 = 0; x0 < w; ++bx, x0 += step) {
    const auto at = [&](int dx, int dy) { return dc(bx, by + dy, dx); };
    const double ac01 =
        (-7 * at(-2, 0) + 50 * at(-1, 0) - 50 * at(1, 0) + 7 * at(2, 0)) / 256;
    const double ac10 =
        (-7 * at(0, -2) + 50 * at(0, -1) - 50 * at(0, 1) + 7 * at(0, 2)) / 256;
    const double ac11 = (at(2, -1) + at(-2, 1) - 10 * at(-1, 1) + 10 * at(1, 1) - at(-1, -2) -
                         at(2, 1) + at(-1, 2) - at(1, 2) + at(1, -2) - at(-2, -1) +
                         10 * at(-1, -1) - 10 * at(1, -1)) /
                        256;
    const double mean = at(0, 0);
    for (int x = x0; x < std::min(w, x0 + step); ++x) {
      const double k = kx[static_cast<std::size_t>((x - x0) / c.hExpand)];
      const double value = mean + k * ac01 + ky * ac10 + k * ky * ac11;
      out[x] = static_cast<std::uint8_t>(
          toSample(static_cast<long>(std::floor(std::clamp(value, -1e12, 1e12)))));
    }
  }
}

// libjpeg-turbo's YCbCr to RGB arithmetic (16-bit fixed point, rounded as it rounds).
struct YccTables {
  std::array<int, 256> crR{}, cbB{};
  std::array<long, 256> crG{}, cbG{};
  YccTables() {
    constexpr long one = 1L << 16;
    const auto fix = [](double v) { return static_cast<long>(v * (1L << 16) + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const long x = i - 128;
      crR[static_cast<std::size_t>(i)] = static_cast<int>((fix(1.40200) * x + one / 2) >> 16);
      cbB[static_cast<std::size_t>(i)] = static_cast<int>((fix(1.77200) * x + one / 2) >> 16);
      crG[static_cast<std::size_t>(i)] = -fix(0.71414) * x;
      cbG[static_cast<std::size_t>(i)] = -fix(0.34414) * x + one / 2;
    }
  }
  static std::uint32_t clamp(int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); }
  // R, G and B of one pixel.
  std::array<int, 3> rgb(int y, int cb, int cr) const {
    const auto b = static_cast<std::size_t>(cb);
    const auto r = static_cast<std::size_t>(cr);
    return {y + crR[r], y + static_cast<int>((cbG[b] + crG[r]) >> 16), y + cbB[b]};
  }
};

const YccTables& yccTables() {
  static const YccTables tables;
  return tables;
}

}  // namespace

std::optional<JpegDcSamples> decodeJpegDcSamples(std::span<const std::uint8_t> bytes) {
  DcDecoder decoder(bytes);
  if (!decoder.read()) return std::nullopt;
  JpegDcSamples out;
  out.width = decoder.outWidth();
  out.height = decoder.outHeight();
  out.components = decoder.componentCount();
  const auto w = static_cast<std::size_t>(out.width);
  const auto n = static_cast<std::size_t>(out.components);
  out.samples.resize(w * static_cast<std::size_t>(out.height) * n);
  std::vector<std::uint8_t> row(w);
  for (int y = 0; y < out.height; ++y) {
    std::uint8_t* dst = out.samples.data() + static_cast<std::size_t>(y) * w * n;
    for (std::size_t c = 0; c < n; ++c) {
      out.estimated[c] = decoder.estimated(static_cast<int>(c));
      decoder.sampleRow(static_cast<int>(c), y, row.data());
      for (std::size_t x = 0; x < w; ++x) dst[x * n + c] = row[x];
    }
  }
  return out;
}

std::optional<JpegDcImage> decodeJpegDc(std::span<const std::uint8_t> bytes) {
  DcDecoder decoder(bytes);
  if (!decoder.read()) return std::nullopt;
  const int w = decoder.outWidth();
  const int h = decoder.outHeight();
  cairo_surface_t* surface = newSurface(w, h);
  if (!surface) return std::nullopt;
  Bitmap bitmap(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int n = decoder.componentCount();
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * static_cast<std::size_t>(n));
  std::array<const std::uint8_t*, kMaxComponents> row{};
  for (int c = 0; c < n; ++c) row[static_cast<std::size_t>(c)] = rows.data() + static_cast<std::size_t>(c) * w;
  const YccTables& ycc = yccTables();
  const ColourModel model = decoder.model();
  const bool inverted = decoder.sawAdobe();
  for (int y = 0; y < h; ++y) {
    for (int c = 0; c < n; ++c)
      decoder.sampleRow(c, y, rows.data() + static_cast<std::size_t>(c) * w);
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const auto at = [&](int c) { return static_cast<int>(row[static_cast<std::size_t>(c)][x]); };
      switch (model) {
        case ColourModel::Grey:
          out[x] = opaquePixel(at(0), at(0), at(0));
          break;
        case ColourModel::Rgb:
          out[x] = opaquePixel(at(0), at(1), at(2));
          break;
        case ColourModel::YCbCr: {
          const auto rgb = ycc.rgb(at(0), at(1), at(2));
          out[x] = opaquePixel(YccTables::clamp(rgb[0]), YccTables::clamp(rgb[1]),
                               YccTables::clamp(rgb[2]));
          break;
        }
        case ColourModel::Cmyk:
          out[x] = cmykPixel(at(0), at(1), at(2), at(3), inverted);
          break;
        case ColourModel::Ycck: {
          const auto rgb = ycc.rgb(at(0), at(1), at(2));
          out[x] = cmykPixel(YccTables::clamp(255 - rgb[0]), YccTables::clamp(255 - rgb[1]),
                             YccTables::clamp(255 - rgb[2]), at(3), inverted);
          break;
        }
      }
    }
  }
  cairo_surface_mark_dirty(surface);
  return JpegDcImage{decoder.width(), decoder.height(), bitmap};
}

}  // namespace hw::decoding
