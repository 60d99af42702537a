#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/diskfull.h"
#include "engine/collation.h"
#include "engine/engine.h"
#include "engine/engineinternal.h"
#include "engine/jetsql.h"
#include "platform/platform.h"

namespace zdr::db {

// The rows of a forward snapshot, read in order, and again from the first after Rewind.
class ForwardRows {
 public:
  virtual ~ForwardRows() = default;
  // The next row as where each of its `count` cells begins ([0, count) of `starts`), valid
  // until the next call; false after the last row. The cells need not lie one after another.
  virtual bool NextCells(int count, std::vector<const unsigned char*>& starts) = 0;
  virtual void Rewind() = 0;
};

namespace {

enum class CellTag : uint8_t { Null, Int, Real, Text, Blob };

template <typename T>
void AppendRaw(std::vector<unsigned char>& out, const T& v) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &v, sizeof(T));
}

template <typename T>
T ReadRaw(const unsigned char*& p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  p += sizeof(T);
  return v;
}

// The rows of a forward snapshot, written once as the statement gives them and read back in
// order as often as asked: the first megabyte in memory, the rest in an unnamed temporary file
// beside the database (private to this user, and gone when closed), so memory stays flat
// however many rows there are. A row is its length, then its cells.
class RowSpool final : public ForwardRows {
 public:
  explicit RowSpool(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~RowSpool() {
    if (writing_.valid()) writing_.wait();
    if (file_ != nullptr) std::fclose(file_);
  }
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // Starts a row; its cells are appended to the returned buffer.
  std::vector<unsigned char>& BeginRow() {
    rowStart_ = buf_.size();
    AppendRaw(buf_, uint32_t{0});
    return buf_;
  }
  // Forgets the row begun last: it is not one of the rows.
  void DropRow() { buf_.resize(rowStart_); }
  // The cells of the row begun last, and where in the spool it begins.
  const unsigned char* RowCells() const { return buf_.data() + rowStart_ + sizeof(uint32_t); }
  uint64_t RowPlace() const { return spilled_ + rowStart_; }
  // While rows are written: the cells of the row that begins at `place` (a RowPlace of an
  // earlier row), valid until the next call. Rows already in the file are read into `scratch`.
  const unsigned char* CellsAt(uint64_t place, std::vector<unsigned char>& scratch) {
    if (place >= spilled_) return buf_.data() + (place - spilled_) + sizeof(uint32_t);
    uint32_t length = 0;
    Written();
    if (std::fflush(file_) != 0) Fail("לא ניתן לכתוב את הרשומות לקובץ זמני");
    if (SeekFile(file_, place) != 0 || std::fread(&length, sizeof length, 1, file_) != 1) {
      Fail("לא ניתן לקרוא את הקובץ הזמני של הרשומות");
    }
    scratch.resize(length);
    if ((length > 0 && std::fread(scratch.data(), 1, length, file_) != length) ||
        std::fseek(file_, 0, SEEK_END) != 0) {
      Fail("לא ניתן לקרוא את הקובץ הזמני של הרשומות");
    }
    return scratch.data();
  }
  void EndRow() {
    const auto length = static_cast<uint32_t>(buf_.size() - rowStart_ - sizeof(uint32_t));
    std::memcpy(buf_.data() + rowStart_, &length, sizeof length);
    if (buf_.size() >= kMemory) Spill();
  }
  // No more rows: what is in the file is all there is.
  void Finish() {
    if (file_ != nullptr) {
      Spill();
      Written();
      // What stdio still holds would otherwise fail unseen at the first read.
      if (std::fflush(file_) != 0) Fail("לא ניתן לכתוב את הרשומות לקובץ זמני");
    }
    Rewind();
  }
  void Rewind() override {
    readAt_ = 0;
    fileAt_ = 0;
    if (file_ != nullptr) {
      buf_.clear();
      readEnd_ = 0;
    } else {
      readEnd_ = buf_.size();
    }
  }
  // The next row's cells, one after another, valid until the next call; false after the last.
  bool Next(const unsigned char*& cells) {
    if (!Have(sizeof(uint32_t))) return false;
    uint32_t length;
    std::memcpy(&length, buf_.data() + readAt_, sizeof length);
    if (!Have(sizeof length + length)) Fail("הקובץ הזמני של הרשומות נקטע");
    cells = buf_.data() + readAt_ + sizeof length;
    readAt_ += sizeof length + length;
    return true;
  }
  bool NextCells(int count, std::vector<const unsigned char*>& starts) override;

 private:
  static constexpr size_t kMemory = 1 << 20;

  [[noreturn]] void Fail(const std::string& what) const {
    const int err = errno;
    // A full disk is said as every other writer says it, naming the folder.
    if (IsDiskFullError(err)) {
      throw EngineError(kErrDiskFull, DiskFullMessage(folder_ / "zdrrows"));
    }
    throw EngineError(kErrEngine, what + ": " + std::strerror(err));
  }

  // Hands the buffer's rows to the file. They are written on a thread of their own while the
  // next rows are made (a large statement's rows are made on one core, and their writing was a
  // third of that time); the buffer it wrote is the next one filled.
  void Spill() {
    if (file_ == nullptr) Open();
    Written();
    spilled_ += buf_.size();
    if (buf_.empty()) return;
    std::swap(buf_, spare_);
    buf_.clear();
    const auto write = [this]() -> int {
      return std::fwrite(spare_.data(), 1, spare_.size(), file_) == spare_.size() ? 0 : errno;
    };
    try {
      writing_ = std::async(std::launch::async, write);
    } catch (const std::system_error&) {
      writeError_ = write();  // no thread: written here
    }
  }

  // Waits until what Spill handed over is in the file; throws when it could not be written.
  void Written() {
    if (writing_.valid()) writeError_ = writing_.get();
    if (writeError_ != 0) {
      errno = writeError_;
      Fail("לא ניתן לכתוב את הרשומות לקובץ זמני");
    }
  }

  void Open() {
#ifndef _WIN32
    std::string pattern = (folder_ / "zdrrows.XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) Fail("לא ניתן ליצור קובץ זמני לרשומות בתיקייה " + Utf8Path(folder_));
    ::unlink(pattern.c_str());
    file_ = ::fdopen(fd, "w+b");
    if (file_ == nullptr) ::close(fd);
#else
    // In the database's folder, as on Linux (msvcrt's tmpfile writes in the drive's root,
    // where a clerk may not create files), removed by the system as it closes.
    std::random_device random;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      char suffix[9];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      const std::filesystem::path name = folder_ / (std::string("zdrrows.") + suffix);
      const errno_t err = ::_wsopen_s(
          &fd, name.c_str(),
          _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY | _O_SHORT_LIVED,
          _SH_DENYRW, _S_IREAD | _S_IWRITE);
      if (err != 0) {
        fd = -1;
        errno = err;
        if (err != EEXIST || attempt > 100) {
          Fail("לא ניתן ליצור קובץ זמני לרשומות בתיקייה " + Utf8Path(folder_));
        }
      }
    }
    file_ = ::_fdopen(fd, "w+b");
    if (file_ == nullptr) ::_close(fd);
#endif
    if (file_ == nullptr) Fail("לא ניתן ליצור קובץ זמני לרשומות");
  }

  // Whether `n` bytes from the reading place are in the buffer, reading more from the file
  // when there is one.
  bool Have(size_t n) {
    if (readEnd_ - readAt_ >= n) return true;
    if (file_ == nullptr) return false;
    spare_ = {};  // rows are only read now
    // The bytes not read yet go to the front, and the room after them is read into as it is:
    // cut and grown again, the buffer was zeroed at every refill.
    const size_t left = readEnd_ - readAt_;
    if (left > 0) std::memmove(buf_.data(), buf_.data() + readAt_, left);
    readEnd_ = left;
    readAt_ = 0;
    const size_t want = std::max(n, kMemory);
    if (buf_.size() < want) buf_.resize(want);
    if (SeekFile(file_, fileAt_) != 0) Fail("לא ניתן לקרוא את הקובץ הזמני של הרשומות");
    const size_t got = std::fread(buf_.data() + readEnd_, 1, buf_.size() - readEnd_, file_);
    if (got == 0 && std::ferror(file_)) Fail("לא ניתן לקרוא את הקובץ הזמני של הרשומות");
    fileAt_ += got;
    readEnd_ += got;
    return readEnd_ - readAt_ >= n;
  }

  std::filesystem::path folder_;
  std::FILE* file_ = nullptr;
  std::vector<unsigned char> buf_;    // rows being written, then rows being read
  std::vector<unsigned char> spare_;  // rows being written to the file by `writing_`
  std::future<int> writing_;          // the write's errno, 0 when written
  int writeError_ = 0;
  size_t rowStart_ = 0;
  size_t readAt_ = 0, readEnd_ = 0;
  uint64_t fileAt_ = 0;   // where the buffer's next bytes come from in the file
  uint64_t spilled_ = 0;  // while writing: the bytes already in the file
};

// The cells of a statement's current row, each read once through its value: one lookup of the
// cell, where each sqlite3_column_* call looks it up again and checks the connection for a
// failed allocation. The row's length is known before it is written, so a reader writes it
// straight where it keeps it. What Read gives is valid until the statement steps again.
class RowCells {
 public:
  // Reads the row's first `columns` cells; returns the bytes Write will take.
  size_t Read(sqlite3_stmt* st, int columns) {
    cells_.resize(static_cast<size_t>(columns));
    size_t size = 0;
    for (int c = 0; c < columns; ++c) {
      sqlite3_value* const v = sqlite3_column_value(st, c);
      Cell& cell = cells_[static_cast<size_t>(c)];
      switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
          cell = {CellTag::Null, 0, nullptr, 0};
          break;
        case SQLITE_INTEGER: {
          const int64_t i = sqlite3_value_int64(v);
          cell = {CellTag::Int, sizeof i, nullptr, 0};
          std::memcpy(&cell.number, &i, sizeof i);
          break;
        }
        case SQLITE_FLOAT: {
          const double d = sqlite3_value_double(v);
          cell = {CellTag::Real, sizeof d, nullptr, 0};
          std::memcpy(&cell.number, &d, sizeof d);
          break;
        }
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(v));
          const auto n = static_cast<uint32_t>(sqlite3_value_bytes(v));
          cell = {CellTag::Blob, sizeof n + n, bytes, n};
          break;
        }
        default: {
          // sqlite3_value_text before sqlite3_value_bytes: the length is of the UTF-8 form.
          const auto* text = sqlite3_value_text(v);
          const auto n = static_cast<uint32_t>(sqlite3_value_bytes(v));
          cell = {CellTag::Text, sizeof n + n, text, n};
          break;
        }
      }
      size += 1 + cell.size;
    }
    return size;
  }
  // Writes the cells read at `out`, which has room for the bytes Read returned.
  void Write(unsigned char* out) const {
    for (const Cell& cell : cells_) {
      *out++ = static_cast<uint8_t>(cell.tag);
      switch (cell.tag) {
        case CellTag::Null:
          break;
        case CellTag::Int:
        case CellTag::Real:
          std::memcpy(out, &cell.number, sizeof cell.number);
          break;
        case CellTag::Text:
        case CellTag::Blob:
          std::memcpy(out, &cell.length, sizeof cell.length);
          if (cell.length > 0) std::memcpy(out + sizeof cell.length, cell.bytes, cell.length);
          break;
      }
      out += cell.size;
    }
  }

 private:
  struct Cell {
    CellTag tag;
    size_t size;                 // the bytes written after the tag
    const unsigned char* bytes;  // a text's or blob's
    uint32_t length;             // a text's or blob's
    uint64_t number = 0;         // an integer's or real's bytes
  };
  std::vector<Cell> cells_;
};

// Appends the statement's current row, cell by cell, to `out`, through `cells` (kept by the
// caller from row to row, so that a row takes no memory of its own).
void AppendRow(sqlite3_stmt* st, int columns, RowCells& cells, std::vector<unsigned char>& out) {
  const size_t size = cells.Read(st, columns);
  const size_t at = out.size();
  out.resize(at + size);
  cells.Write(out.data() + at);
}

// One cell as DISTINCT sees it: its kind (numbers are one kind) and value.
struct Cell {
  CellTag tag;
  int64_t integer = 0;                   // Int
  double real = 0;                       // Real
  const unsigned char* bytes = nullptr;  // Text, Blob
  uint32_t size = 0;
};

// Reads the cell at `p` and moves past it.
Cell ReadCell(const unsigned char*& p) {
  Cell cell{static_cast<CellTag>(*p++)};
  switch (cell.tag) {
    case CellTag::Null:
      break;
    case CellTag::Int:
      cell.integer = ReadRaw<int64_t>(p);
      break;
    case CellTag::Real:
      cell.real = ReadRaw<double>(p);
      break;
    case CellTag::Text:
    case CellTag::Blob:
      cell.size = ReadRaw<uint32_t>(p);
      cell.bytes = p;
      p += cell.size;
      break;
  }
  return cell;
}

// Where the cell at `p` ends: ReadCell's move alone, for a walk that only looks for a cell.
inline const unsigned char* SkipCell(const unsigned char* p) {
  const auto tag = static_cast<CellTag>(*p++);
  if (tag == CellTag::Text || tag == CellTag::Blob) {
    const auto size = ReadRaw<uint32_t>(p);
    return p + size;
  }
  return tag == CellTag::Null ? p : p + 8;
}

// Reads the cell at `c` into `v`, reusing its string, and moves `c` past it.
void ReadValue(const unsigned char*& c, Value& v) {
  const Cell cell = ReadCell(c);
  switch (cell.tag) {
    case CellTag::Null:
      v = std::monostate{};
      break;
    case CellTag::Int:
      v = cell.integer;
      break;
    case CellTag::Real:
      v = cell.real;
      break;
    case CellTag::Text:
    case CellTag::Blob: {
      const auto* text = reinterpret_cast<const char*>(cell.bytes);
      if (auto* s = std::get_if<std::string>(&v)) {
        s->assign(text, cell.size);
      } else {
        v = std::string(text, cell.size);
      }
      break;
    }
  }
}

// Reads one row's cells at `c` into `current`.
void ReadRow(const unsigned char* c, std::vector<Value>& current) {
  for (Value& v : current) ReadValue(c, v);
}

// A real that holds a whole number a 64-bit integer can: that integer.
bool WholeNumber(double d, int64_t& whole) {
  // 2^63 is exact as a double; every double below it that has no fraction fits.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) {
    return false;
  }
  whole = static_cast<int64_t>(d);
  return true;
}

// Whether DISTINCT takes two cells for the same: Null and Null; numbers of equal value,
// whole or not (2 and 2.0); texts, or blobs, of the same bytes.
bool SameCell(const Cell& a, const Cell& b) {
  const bool aNumber = a.tag == CellTag::Int || a.tag == CellTag::Real;
  const bool bNumber = b.tag == CellTag::Int || b.tag == CellTag::Real;
  if (aNumber && bNumber) {
    if (a.tag == b.tag) return a.tag == CellTag::Int ? a.integer == b.integer : a.real == b.real;
    const Cell& whole = a.tag == CellTag::Int ? a : b;
    int64_t value = 0;
    return WholeNumber(a.tag == CellTag::Real ? a.real : b.real, value) && value == whole.integer;
  }
  if (a.tag != b.tag) return false;
  if (a.tag == CellTag::Null) return true;
  return a.size == b.size && (a.size == 0 || std::memcmp(a.bytes, b.bytes, a.size) == 0);
}

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

// A hash of the `n` bytes at `p`: eight bytes a step, multiplied and folded, and the last one
// to seven as one step more (the last eight bytes again, the tail's first and last four, or
// three of its bytes), not one step a byte. The size tells tails apart.
uint64_t HashBytes(const unsigned char* p, size_t n) {
  uint64_t f = 14695981039346656037ULL ^ n;
  const auto step = [&f](uint64_t word) {
    f = (f ^ word) * 0x9E3779B97F4A7C15ULL;
    f ^= f >> 29;
  };
  const auto word = [p](size_t at, size_t size) {
    uint64_t w = 0;
    std::memcpy(&w, p + at, size);
    return w;
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) step(word(i, 8));
  if (const size_t rest = n - i; rest != 0) {
    if (n >= 8) {
      step(word(n - 8, 8));
    } else if (rest >= 4) {
      step(word(i, 4) << 32 | word(n - 4, 4));
    } else {
      step(uint64_t{p[i]} << 16 | uint64_t{p[i + rest / 2]} << 8 | p[n - 1]);
    }
  }
  return f;
}

// A hash that is the same for cells SameCell takes for the same.
uint64_t HashCell(uint64_t h, const Cell& c) {
  int64_t whole = 0;
  switch (c.tag) {
    case CellTag::Null:
      return Mix(h, 1);
    case CellTag::Int:
      return Mix(Mix(h, 2), static_cast<uint64_t>(c.integer));
    case CellTag::Real: {
      if (WholeNumber(c.real, whole)) return Mix(Mix(h, 2), static_cast<uint64_t>(whole));
      uint64_t bits = 0;
      std::memcpy(&bits, &c.real, sizeof bits);
      return Mix(Mix(h, 3), bits);
    }
    case CellTag::Text:
    case CellTag::Blob: {
      // One step for the kind and the bytes, which hold the size.
      return Mix(h, HashBytes(c.bytes, c.size) + (c.tag == CellTag::Text ? 4 : 5));
    }
  }
  return h;
}

// The DISTINCT of a statement that has none left (see LeftToReader): tells which rows, as
// they are written to the spool in the statement's order, equal one written before. Only the
// rows of the current run (the rows with the same values in the run columns) are remembered,
// each by its hash and its place in the spool, so memory goes with the longest run, not with
// the rows; a row whose hash matches is compared with the row itself, read back.
class RepeatFilter {
 public:
  RepeatFilter(std::vector<int> runColumns, int columns)
      : runColumns_(std::move(runColumns)), cells_(static_cast<size_t>(columns)) {}

  // Whether the row begun last in `spool` equals one before it; if not, it is remembered.
  // (The row's cells stay where they are in the spool's buffer: CellsAt only reads.)
  bool Repeats(RowSpool& spool) {
    const unsigned char* p = spool.RowCells();
    uint64_t hash = 0;
    for (Cell& cell : cells_) {
      cell = ReadCell(p);
      hash = HashCell(hash, cell);
    }
    if (!SameRun()) {
      // A map grown by a long run is let go rather than cleared bucket by bucket at every
      // short run after it.
      if (seen_.bucket_count() > 1024) {
        seen_ = {};
      } else if (!seen_.empty()) {
        seen_.clear();
      }
      few_.clear();
      started_ = true;
      run_.clear();
      for (int c : runColumns_) run_.push_back(cells_[static_cast<size_t>(c)]);
      runBytes_.clear();
      for (const Cell& cell : run_)
        runBytes_.insert(runBytes_.end(), cell.bytes, cell.bytes + cell.size);
      const unsigned char* at = runBytes_.data();
      for (Cell& cell : run_) {
        cell.bytes = at;
        at += cell.size;
      }
    } else if (seen_.empty()) {
      for (const auto& [seenHash, place] : few_) {
        if (seenHash == hash && SameRow(spool, place)) return true;
      }
    } else {
      const auto [first, last] = seen_.equal_range(hash);
      for (auto it = first; it != last; ++it) {
        if (SameRow(spool, it->second)) return true;
      }
    }
    // A short run's rows are looked through one by one; a long run's are put in a map.
    if (seen_.empty() && few_.size() < kFew) {
      few_.emplace_back(hash, spool.RowPlace());
    } else {
      if (seen_.empty()) seen_.insert(few_.begin(), few_.end());
      seen_.emplace(hash, spool.RowPlace());
    }
    return false;
  }

 private:
  static constexpr size_t kFew = 32;

  // Whether the row at `place` in the spool is the current row, cell by cell.
  bool SameRow(RowSpool& spool, uint64_t place) {
    const unsigned char* q = spool.CellsAt(place, scratch_);
    for (const Cell& cell : cells_) {
      if (!SameCell(ReadCell(q), cell)) return false;
    }
    return true;
  }

  bool SameRun() const {
    if (!started_) return false;
    for (size_t i = 0; i < run_.size(); ++i) {
      if (!SameCell(run_[i], cells_[static_cast<size_t>(runColumns_[i])])) return false;
    }
    return true;
  }

  std::vector<int> runColumns_;
  std::vector<Cell> cells_;  // the current row's
  std::vector<Cell> run_;    // the run's values, their bytes in runBytes_
  std::vector<unsigned char> runBytes_;
  bool started_ = false;                              // a run has begun
  std::vector<std::pair<uint64_t, uint64_t>> few_;    // (hash, place) of a short run's rows
  std::unordered_multimap<uint64_t, uint64_t> seen_;  // hash of a row of a long run -> its place
  std::vector<unsigned char> scratch_;
};

// How SQLite orders two values of an ORDER BY term whose texts compare by their bytes: Null
// first, then numbers by value, then texts, then blobs. <0, 0 or >0.
int CompareSortValues(const Cell& a, const Cell& b) {
  const auto rank = [](CellTag tag) {
    switch (tag) {
      case CellTag::Null:
        return 0;
      case CellTag::Int:
      case CellTag::Real:
        return 1;
      case CellTag::Text:
        return 2;
      case CellTag::Blob:
        return 3;
    }
    return 0;
  };
  const int ra = rank(a.tag), rb = rank(b.tag);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.tag == CellTag::Int && b.tag == CellTag::Int) {
      return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    }
    // As SQLite compares an integer with a real: in a long double, exact for both here.
    const long double x = a.tag == CellTag::Int ? static_cast<long double>(a.integer) : a.real;
    const long double y = b.tag == CellTag::Int ? static_cast<long double>(b.integer) : b.real;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const int m =
      a.size == 0 || b.size == 0 ? 0 : std::memcmp(a.bytes, b.bytes, std::min(a.size, b.size));
  if (m != 0) return m < 0 ? -1 : 1;
  return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
}

// The cell at `p` as a number that orders as CompareSortValues does as far as it reaches: the
// cell's kind, then a text's or blob's first seven bytes, or a number's first seven bytes as a
// double whose bits order as its value does. Two cells whose numbers differ are in their
// numbers' order; two whose numbers are equal must be compared whole.
uint64_t SortPrefix(const unsigned char* p) {
  const Cell c = ReadCell(p);
  uint64_t kind = 0;
  switch (c.tag) {
    case CellTag::Null:
      kind = 0;
      break;
    case CellTag::Int:
    case CellTag::Real:
      kind = 1;
      break;
    case CellTag::Text:
      kind = 2;
      break;
    case CellTag::Blob:
      kind = 3;
      break;
  }
  uint64_t prefix = kind << 56;
  if (kind == 1) {
    // Rounded to a double, a number keeps its place among others (ties aside); 0 and -0 are
    // one value.
    double d = c.tag == CellTag::Int ? static_cast<double>(c.integer) : c.real;
    if (d == 0) d = 0;
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    bits = (bits >> 63) != 0 ? ~bits : bits | uint64_t{1} << 63;
    prefix |= bits >> 8;
  } else if (kind >= 2) {
    for (size_t i = 0; i < 7 && i < c.size; ++i) prefix |= uint64_t{c.bytes[i]} << (8 * (6 - i));
  }
  return prefix;
}

// Where the first `columns` cells of the row at `cells` end.
const unsigned char* SkipCells(const unsigned char* cells, int columns) {
  for (int c = 0; c < columns; ++c) cells = SkipCell(cells);
  return cells;
}

// Whether the row whose sort values begin at `a` comes after the one whose values begin at
// `b`, by the terms' directions.
bool SortsAfter(const unsigned char* a, const unsigned char* b, const PartKeys& keys) {
  for (const bool descending : keys.descending) {
    const int r = CompareSortValues(ReadCell(a), ReadCell(b));
    if (r != 0) return descending ? r < 0 : r > 0;
  }
  return false;
}

// The plan SQLite makes for `sql` on `db`, one detail per step; empty when it makes none.
std::vector<std::string> PlanOf(sqlite3* db, const std::string& sql) {
  std::vector<std::string> plan;
  Statement st;
  const std::string explain = "EXPLAIN QUERY PLAN " + sql;
  if (sqlite3_prepare_v2(db, explain.c_str(), -1, st.out(), nullptr) != SQLITE_OK) return {};
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 3));
    plan.emplace_back(detail != nullptr ? detail : "");
  }
  return plan;
}

// The table a plan scans first, in rowid order, when it then only looks rows up and sorts
// everything at the end, so that rows of equal sort keys come in the order of that scan:
// "" for any other plan.
std::string FirstScannedTable(const std::vector<std::string>& plan) {
  if (plan.size() < 2 || !plan.front().starts_with("SCAN ")) return "";
  std::string table = plan.front().substr(5);
  if (table.empty() || table.find(' ') != std::string::npos) return "";
  if (plan.back() != "USE TEMP B-TREE FOR ORDER BY") return "";
  for (const std::string& step : plan) {
    for (const char* word : {"AUTOMATIC", "CO-ROUTINE", "MATERIALIZE", "COMPOUND", "MULTI-INDEX",
                             "GROUP BY", "DISTINCT", "RIGHT PART", "LAST TERM", "BLOOM"}) {
      if (step.find(word) != std::string::npos) return "";
    }
    if (&step != &plan.back() && step.starts_with("USE TEMP B-TREE")) return "";
  }
  return table;
}

// A table's first and last rowid; false when it has no rows or no rowid.
bool RowidSpan(sqlite3* db, const std::string& table, int64_t& first, int64_t& last) {
  Statement st;
  // Each in a subquery of its own: SQLite reads a lone min() or max() of the rowid from one
  // end of the table, but the two side by side from every row.
  const std::string from = " FROM main." + QuoteId(table) + ")";
  const std::string sql = "SELECT (SELECT min(rowid)" + from + ", (SELECT max(rowid)" + from;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, st.out(), nullptr) != SQLITE_OK ||
      sqlite3_step(st.get()) != SQLITE_ROW || sqlite3_column_type(st.get(), 0) != SQLITE_INTEGER) {
    return false;
  }
  first = sqlite3_column_int64(st.get(), 0);
  last = sqlite3_column_int64(st.get(), 1);
  return true;
}

// While alive, a connection's page cache (and so its sorter's memory) is half its size and
// emptied; Apply gives another connection the same half.
class HalvedCache {
 public:
  explicit HalvedCache(sqlite3* db) : db_(db) {
    Statement st;
    if (sqlite3_prepare_v2(db, "PRAGMA cache_size", -1, st.out(), nullptr) == SQLITE_OK &&
        sqlite3_step(st.get()) == SQLITE_ROW) {
      size_ = sqlite3_column_int64(st.get(), 0);
    }
    sqlite3_db_release_memory(db);
    Apply(db);
  }
  HalvedCache(const HalvedCache&) = delete;
  HalvedCache& operator=(const HalvedCache&) = delete;
  ~HalvedCache() { Set(db_, size_); }
  void Apply(sqlite3* db) const { Set(db, size_ / 2); }

 private:
  static void Set(sqlite3* db, int64_t size) {
    const std::string sql = "PRAGMA cache_size=" + std::to_string(size);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3* db_;
  int64_t size_ = -2000;  // SQLite's own default
};

// Below this many rows of the scanned table, a second connection and thread cost more than
// the half of the work they take.
constexpr int64_t kRowsWorthTwoParts = 20000;

// What a joined statement may hold in memory of its two tables' rows together; past it, the
// statement is run by SQLite as before, so that memory does not grow with the company.
constexpr size_t kJoinBytes = size_t{32} << 20;
// A reader adds the bytes of the rows it keeps to what all hold in steps of about this many,
// so the two together pass kJoinBytes by at most twice this before one of them sees it.
constexpr size_t kAddedEvery = size_t{64} << 10;

// The parts a joined statement's scanned table is read in, taken in turn by two readers.
constexpr int kScannedParts = 8;
// The same for the other table's rows.
constexpr int kOtherParts = 8;

// Below this many rows of the scanned table, the statement's own join costs little.
constexpr int64_t kRowsWorthJoining = 2000;
// The most rowids the other table's ranks are kept for (4 bytes each).
constexpr size_t kRankedRows = size_t{1} << 20;
// The other table's rows are ranked when the scanned table's rows that pass are at least this
// share of them (see RunAsJoin).
constexpr int64_t kRankWorth = 4;

struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};

// Memory of `bytes` for std::free; throws std::bad_alloc. On Linux, a megabyte or more is asked
// to be huge pages (where the system gives them to those who ask): rows written into fresh
// memory faulted it in a page of 4 KB at a time, an eighth of the label sheet's output; and the
// joined values' table, looked up at random for every account row, waited on the processor's
// cache of page addresses (six runs each: the list's output 0.223 s with, 0.230 s without).
void* AllocateLarge(size_t bytes) {
  void* p = nullptr;
#ifdef __linux__
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes >= kHugePage / 2) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, rounded);
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes);
  }
#else
  p = std::malloc(bytes);
#endif
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Rows of cells kept in blocks (a row longer than the largest block is kept alone): adding one
// never moves the others, nor holds twice their size as a growing vector would. The first
// block is 256 KB. Rows foretold to take more than two of the largest blocks go on in blocks
// of 2 MB, one huge page each; fewer rows go on in blocks of twice the last, up to 512 KB, in
// memory the program already has: a huge page of their own would be touched whole for a few
// of them (at a tenth of the large company, the four halves' huge pages were a sixth of the
// label sheet's output).
class CellArena {
 public:
  // Room for a row of `size` bytes, valid until the next call: the row written there is kept
  // by Keep(size), or is written over by the next.
  unsigned char* Room(size_t size) {
    if (size > kLargestBlock) {
      room_.resize(size);
      return room_.data();
    }
    if (blocks_.empty() || blockSize_ - used_ < size) {
      if (blocks_.empty()) {
        blockSize_ = kFirstBlock;
      } else if (foretold_ > 2 * kLargestBlock) {
        blockSize_ = kLargestBlock;
      } else {
        blockSize_ = std::max(blockSize_, std::min(2 * blockSize_, kSmallBlock));
      }
      while (blockSize_ < size) blockSize_ *= 2;
      blocks_.emplace_back(static_cast<unsigned char*>(AllocateLarge(blockSize_)));
      used_ = 0;
    }
    return blocks_.back().get() + used_;
  }
  // Keeps the row of `size` bytes written at Room(size); it stays where it was written, valid
  // as long as the arena.
  const unsigned char* Keep(size_t size) {
    bytes_ += size;
    if (size > kLargestBlock) {
      large_.push_back(std::move(room_));
      room_ = {};
      return large_.back().data();
    }
    const unsigned char* at = blocks_.back().get() + used_;
    used_ += size;
    return at;
  }
  size_t bytes() const { return bytes_; }
  // What all the rows will take, as foretold from those added so far.
  void Foretell(size_t bytes) { foretold_ = bytes; }

 private:
  static constexpr size_t kFirstBlock = size_t{256} << 10;
  static constexpr size_t kSmallBlock = size_t{512} << 10;
  static constexpr size_t kLargestBlock = size_t{2} << 20;  // one huge page
  using Block = std::unique_ptr<unsigned char[], FreeMemory>;
  std::vector<Block> blocks_;
  std::deque<std::vector<unsigned char>> large_;
  std::vector<unsigned char> room_;  // a row longer than the largest block, being written
  size_t blockSize_ = 0;             // the last block's
  size_t used_ = 0;                  // of the last block
  size_t bytes_ = 0;
  size_t foretold_ = 0;
};

// Byte strings to numbers in one flat table, without a node per entry (32 bytes a slot, at
// least a quarter of them free). It keeps a copy of each key, a short one in its slot and
// longer ones all in one buffer: a lookup reads one or two places in memory, not a key among
// the rows it came from.
class FlatIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit FlatIndex(size_t expected) { Resize(expected); }

  // The number `key` was added with, or kNone.
  uint32_t Find(std::string_view key) const {
    const Probe probe(key);
    for (size_t i = probe.hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_.get()[i];
      if (slot.value == kNone) return kNone;
      if (Same(slot, probe)) return slot.value;
    }
  }
  // Adds `key` with `value` (not kNone) unless it is there; returns the number it has.
  uint32_t Add(std::string_view key, uint32_t value) { return Add(key, Hash(key), value); }
  // The same, for a key whose Hash is `hash`.
  uint32_t Add(std::string_view key, uint32_t hash, uint32_t value) {
    if ((count_ + 1) * 4 > (mask_ + 1) * 3) Resize(count_ + 1);
    const Probe probe(key, hash);
    for (size_t i = probe.hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_.get()[i];
      if (slot.value == kNone) {
        slot.value = value;
        slot.hash = probe.hash;
        slot.size = static_cast<uint32_t>(key.size());
        if (key.size() <= kInSlot) {
          std::memcpy(slot.key.bytes, probe.bytes, kInSlot);
        } else {
          slot.key.at = keys_.size();
          keys_.insert(keys_.end(), key.begin(), key.end());
        }
        ++count_;
        return value;
      }
      if (Same(slot, probe)) return slot.value;
    }
  }
  bool Contains(std::string_view key) const { return Find(key) != kNone; }
  // Asks memory for the slot where a key whose Hash is `hash` is looked for first.
  void Prefetch(uint32_t hash) const { __builtin_prefetch(slots_.get() + (hash & mask_)); }
  static uint32_t Hash(std::string_view key) {
    const uint64_t f = HashBytes(reinterpret_cast<const unsigned char*>(key.data()), key.size());
    return static_cast<uint32_t>(f ^ (f >> 32));
  }

 private:
  // A key of up to this many bytes is kept in its slot, and compared there: the lookup waits on
  // memory once, for the slot, and not again for the key (an account key as a cell, its kind
  // and length included, takes 10-13 bytes). The recipients of the list on the large company
  // were made 5-10 % faster by it.
  static constexpr size_t kInSlot = 16;
  struct Slot {
    uint32_t value = kNone;  // kNone: a free slot
    uint32_t hash = 0;
    uint32_t size = 0;
    union Key {
      unsigned char bytes[kInSlot];  // a short key, the bytes past it zero
      size_t at;                     // a longer key's place in keys_
    } key{};
  };
  // A key looked up: its hash and, when short, its bytes as a slot keeps them.
  struct Probe {
    explicit Probe(std::string_view k) : Probe(k, Hash(k)) {}
    Probe(std::string_view k, uint32_t h) : key(k), hash(h) {
      if (k.size() <= kInSlot) std::memcpy(bytes, k.data(), k.size());
    }
    std::string_view key;
    uint32_t hash;
    unsigned char bytes[kInSlot] = {};
  };
  bool Same(const Slot& slot, const Probe& probe) const {
    if (slot.hash != probe.hash || slot.size != probe.key.size()) return false;
    if (slot.size <= kInSlot) return std::memcmp(slot.key.bytes, probe.bytes, kInSlot) == 0;
    return std::memcmp(keys_.data() + slot.key.at, probe.key.data(), slot.size) == 0;
  }
  // Room for `expected` entries: the smallest power of two they fill to three quarters at most.
  void Resize(size_t expected) {
    size_t size = 16;
    while (size * 3 < expected * 4) size <<= 1;
    Slots old(static_cast<Slot*>(AllocateLarge(size * sizeof(Slot))));
    std::uninitialized_default_construct_n(old.get(), size);
    old.swap(slots_);
    const size_t oldSize = mask_ + 1;
    mask_ = size - 1;
    for (size_t k = 0; old != nullptr && k < oldSize; ++k) {
      const Slot& slot = old.get()[k];
      if (slot.value == kNone) continue;
      size_t i = slot.hash & mask_;
      while (slots_.get()[i].value != kNone) i = (i + 1) & mask_;
      slots_.get()[i] = slot;
    }
  }
  // Looked up at random: a large table is in huge pages (see AllocateLarge).
  using Slots = std::unique_ptr<Slot, FreeMemory>;
  Slots slots_;
  std::vector<char> keys_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// One side of a joined statement: its rows, in the order its statement gave them.
struct SideRows {
  CellArena cells;
  std::vector<const unsigned char*> rows;
  // Per row, where its cells of the side's `bounds` (see ReadSide) begin, from its start.
  std::vector<uint32_t> marks;
  // Per row, the number of its joined value among the scanned table's (FlatIndex::kNone for
  // a value no scanned row has, and for Null).
  std::vector<uint32_t> values;
  bool rowidOrder = true;  // each row's rowid above the one before
};

// A joined statement's row is runs of each side's columns, one after another in the side's
// row: each run is copied whole from where its first cell begins to where its last ends.
struct JoinRun {
  int side, from, to;       // columns [from, to) of the side's row
  size_t fromMark, toMark;  // where they begin and end, among the row's marks
};

// The rows of a joined statement (see Database::RunAsJoin), read from the two sides' rows
// where they were joined: a row's cells are put together as it is reached, so the rows are
// neither copied nor spooled first.
class JoinedRows final : public ForwardRows {
 public:
  std::deque<SideRows> scannedParts;  // the scanned table's rows; [0] lists every part's rows
  std::deque<SideRows> otherParts;    // the other table's rows, which `other` lists
  SideRows other;
  std::vector<JoinRun> runs;
  size_t marksPerRow[2] = {0, 0};                    // each side's marks of a row
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // scanned row, other row
  std::vector<uint32_t> order;  // the pairs that are rows, in the statement's order

  // The next row's cells appended to `out`; false, and nothing appended, after the last row.
  bool AppendNext(std::vector<unsigned char>& out) {
    const RunCells* run = NextRuns();
    if (run == nullptr) return false;
    for (size_t r = 0; r < runs.size(); ++r, ++run) out.insert(out.end(), run->begin, run->end);
    return true;
  }
  // The cells where the sides keep them: a reader that takes the row a cell at a time does not
  // have it copied together first.
  bool NextCells(int count, std::vector<const unsigned char*>& starts) override {
    const RunCells* cells = NextRuns();
    if (cells == nullptr) return false;
    starts.resize(static_cast<size_t>(count));
    size_t c = 0;
    for (const JoinRun& run : runs) {
      const unsigned char* p = (cells++)->begin;
      for (int k = run.from; k < run.to; ++k) {
        starts[c++] = p;
        p = SkipCell(p);
      }
    }
    return true;
  }
  void Rewind() override {
    at_ = 0;
    found_ = 0;
  }

 private:
  struct RunCells {
    const unsigned char *begin, *end;
  };
  // A row's cells are anywhere among the sides' rows, found through its pair, then its sides'
  // rows and marks: lookups that each wait on memory, one after another. So where the runs
  // of the coming rows' cells lie is found a batch of rows at a time, in a loop whose rows do
  // not wait on each other, and their cells are asked of memory a batch before they are read
  // (the label sheet's and the list's whole outputs 10-15 % faster, measured in one process).
  static constexpr size_t kBatch = 64;
  static constexpr size_t kKept = 2 * kBatch;  // rows whose runs are kept: the batch ahead too

  // The runs of the next row's cells, one per run; null after the last row.
  const RunCells* NextRuns() {
    if (at_ == order.size()) return nullptr;
    if (at_ + kBatch >= found_) FindAhead();
    return &runCells_[(at_++ % kKept) * runs.size()];
  }
  void FindAhead() {
    const size_t end = std::min(order.size(), found_ + kBatch);
    runCells_.resize(kKept * runs.size());
    const SideRows* const sides[2] = {&scannedParts[0], &other};
    for (size_t i = found_; i < end; ++i) {
      const auto& [scanned, joined] = pairs[order[i]];
      const uint32_t of[2] = {scanned, joined};
      RunCells* cells = &runCells_[(i % kKept) * runs.size()];
      for (const JoinRun& run : runs) {
        const unsigned char* row = sides[run.side]->rows[of[run.side]];
        const uint32_t* marks =
            sides[run.side]->marks.data() + of[run.side] * marksPerRow[run.side];
        *cells = {row + marks[run.fromMark], row + marks[run.toMark]};
        __builtin_prefetch(cells->begin);
        __builtin_prefetch(cells->begin + 64);
        ++cells;
      }
    }
    found_ = end;
  }
  std::vector<RunCells> runCells_;
  size_t found_ = 0;  // rows whose runs are in runCells_
  size_t at_ = 0;
};

// Where each of a row's `count` cells begins, and (at [count]) where the last ends.
void CellStarts(const unsigned char* p, int count, std::vector<const unsigned char*>& starts) {
  starts.resize(static_cast<size_t>(count) + 1);
  for (int c = 0; c < count; ++c) {
    starts[static_cast<size_t>(c)] = p;
    p = SkipCell(p);
  }
  starts[static_cast<size_t>(count)] = p;
}

bool RowSpool::NextCells(int count, std::vector<const unsigned char*>& starts) {
  const unsigned char* row = nullptr;
  if (!Next(row)) return false;
  CellStarts(row, count, starts);
  return true;
}

// The bytes of cell `column` of the row at `row` (its kind, size and value): two values of a
// text field compared by bytes are equal when these are. Empty for a Null, which equals nothing.
std::string_view JoinValue(const unsigned char* row, int column) {
  for (int c = 0; c < column; ++c) row = SkipCell(row);
  if (*row == static_cast<uint8_t>(CellTag::Null)) return {};
  return {reinterpret_cast<const char*>(row), static_cast<size_t>(SkipCell(row) - row)};
}

// Each of `rows`' class under DISTINCT: the first row whose cells `used` (of its `count`)
// DISTINCT takes for the same as the row's own, by its index. So two rows joined from one row
// of each table are the same row when both their classes are.
std::vector<uint32_t> DistinctClasses(const std::vector<const unsigned char*>& rows, int count,
                                      const std::vector<int>& used) {
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> classes(rows.size());
  std::vector<uint64_t> hashes(rows.size());
  size_t size = 16;
  while (size * 3 < rows.size() * 4) size <<= 1;
  std::vector<uint32_t> firsts(size, kNone);  // open addressing by hash, one slot per class
  std::vector<const unsigned char*> starts, firstStarts;
  const auto cellOf = [](const std::vector<const unsigned char*>& at, int column) {
    const unsigned char* p = at[static_cast<size_t>(column)];
    return ReadCell(p);
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    CellStarts(rows[i], count, starts);
    uint64_t hash = 0;
    for (const int c : used) hash = HashCell(hash, cellOf(starts, c));
    hashes[i] = hash;
    classes[i] = static_cast<uint32_t>(i);
    for (size_t k = hash & (size - 1);; k = (k + 1) & (size - 1)) {
      const uint32_t first = firsts[k];
      if (first == kNone) {
        firsts[k] = static_cast<uint32_t>(i);
        break;
      }
      if (hashes[first] != hash) continue;
      CellStarts(rows[first], count, firstStarts);
      if (std::all_of(used.begin(), used.end(),
                      [&](int c) { return SameCell(cellOf(starts, c), cellOf(firstStarts, c)); })) {
        classes[i] = first;
        break;
      }
    }
  }
  return classes;
}

// A set of 64-bit numbers, all but UINT64_MAX, sized once for the most it will hold.
class NumberSet {
 public:
  explicit NumberSet(size_t most) {
    size_t size = 16;
    while (size * 3 < most * 4) size <<= 1;
    slots_.assign(size, kEmpty);
  }
  // Adds `n`; false when it was there.
  bool Add(uint64_t n) {
    const size_t mask = slots_.size() - 1;
    for (size_t k = (n * 0x9E3779B97F4A7C15ULL) >> 20 & mask;; k = (k + 1) & mask) {
      if (slots_[k] == n) return false;
      if (slots_[k] == kEmpty) {
        slots_[k] = n;
        return true;
      }
    }
  }

 private:
  static constexpr uint64_t kEmpty = UINT64_MAX;
  std::vector<uint64_t> slots_;
};

// Whether `table`.`field` is a text field whose comparisons go by bytes: the Hebrew collation
// ranks texts equal only when their bytes are, and text affinity converts nothing.
bool ComparesByBytes(sqlite3* db, const std::string& table, const std::string& field) {
  const char* type = nullptr;
  const char* collation = nullptr;
  if (sqlite3_table_column_metadata(db, nullptr, table.c_str(), field.c_str(), &type, &collation,
                                    nullptr, nullptr, nullptr) != SQLITE_OK ||
      type == nullptr || collation == nullptr) {
    return false;
  }
  return EqualsNoCase(type, "TEXT") &&
         (EqualsNoCase(collation, kHebrewCollation) || EqualsNoCase(collation, "BINARY"));
}

// Whether the plan looks `table` up by `field` alone, through an index of that one field: its
// rows of one value of the field come in rowid order.
bool LooksUpByField(sqlite3* db, const std::vector<std::string>& plan, const std::string& table,
                    const std::string& field) {
  for (const std::string& step : plan) {
    for (const char* how : {" USING INDEX ", " USING COVERING INDEX "}) {
      const std::string head = "SEARCH " + table + how;
      if (!step.starts_with(head)) continue;
      const size_t open = step.find(" (", head.size());
      if (open == std::string::npos || !step.ends_with("=?)") ||
          !EqualsNoCase(std::string_view(step).substr(open + 2, step.size() - 3 - open - 2),
                        field)) {
        return false;
      }
      const std::string sql =
          "PRAGMA index_info(" + QuoteId(step.substr(head.size(), open - head.size())) + ")";
      Statement st;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, st.out(), nullptr) != SQLITE_OK) return false;
      int fields = 0;
      while (sqlite3_step(st.get()) == SQLITE_ROW) ++fields;
      return fields == 1;
    }
  }
  return false;
}

// The values of `st` (one column), as JoinValue gives them, into `values`; false when they
// cannot all be read.
bool ReadKeptValues(sqlite3_stmt* st, FlatIndex& values) {
  std::vector<unsigned char> cell;
  RowCells cells;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    cell.clear();
    AppendRow(st, 1, cells, cell);
    const std::string_view value = JoinValue(cell.data(), 0);
    if (!value.empty()) values.Add(value, 0);
  }
  return rc == SQLITE_DONE;
}

// One of `parts` equal parts of a table's rowids, [first, last], and what the whole table's
// rows may take: a read that foresees from its first rows that they would take more gives up
// early.
struct PartSpan {
  int64_t first = 0, last = 0;
  size_t limit = 0;
  int parts = 2;
};

// The scanned table's joined values, as zdr_joined sees them on one connection. The function
// remembers the last value it was asked about and its number, so the row it kept finds its
// number without a second lookup.
struct JoinedValues {
  const FlatIndex* values = nullptr;
  std::vector<unsigned char> cell;  // the last value asked about, as JoinValue gives it
  uint32_t number = FlatIndex::kNone;

  // The number of `value` (as JoinValue gives it) among the values, or kNone.
  uint32_t NumberOf(std::string_view value) const {
    if (value.size() == cell.size() && std::memcmp(value.data(), cell.data(), cell.size()) == 0) {
      return number;
    }
    return values->Find(value);
  }
};

// Reads one side's rows (its statement `st`, `columns` cells each) into `side`, keeping those
// that pass its KeptIn tests (`kept`, one per test). Returns SQLITE_DONE, a step's failure, or
// SQLITE_FULL once the rows read by every reader sharing `held` pass kJoinBytes, or when the
// rows read of `span` foretell that the table's parts would pass `span.limit`. Marks
// where each kept row's cells `bounds` (ascending; `columns` is the row's end) begin, and,
// given the scanned table's `joined` values (those `st`'s zdr_joined asks), the number each kept
// row's joined value has there.
int ReadSide(sqlite3_stmt* st, const JoinSide& join, int columns, const std::vector<int>& bounds,
             const std::vector<FlatIndex>& kept, const JoinedValues* joined, const PartSpan& span,
             std::atomic<size_t>& held, SideRows& side) {
  // The bytes of the rows kept since they were last added to `held`, which both halves'
  // readers add to: added a row at a time, each addition waited for the other core to give
  // the counter up (a third of this function's own time).
  size_t unadded = 0;
  const auto add = [&] {
    const size_t bytes = std::exchange(unadded, 0);
    return held.fetch_add(bytes) + bytes <= kJoinBytes;
  };
  RowCells cells;
  int64_t lastRowid = 0;
  size_t foretellAt = 1024;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const size_t size = cells.Read(st, columns);
    unsigned char* const row = side.cells.Room(size);
    cells.Write(row);
    bool keep = true;
    for (size_t i = 0; i < join.keptIn.size() && keep; ++i) {
      const std::string_view value = JoinValue(row, join.keptIn[i].column);
      keep = !value.empty() && kept[i].Contains(value);
    }
    const int64_t rowid = sqlite3_column_int64(st, join.rowidColumn);
    if (keep) {
      if (!side.rows.empty() && rowid <= lastRowid) side.rowidOrder = false;
      lastRowid = rowid;
      side.rows.push_back(side.cells.Keep(size));
      if (joined != nullptr) {
        const std::string_view value = JoinValue(row, join.joinColumn);
        side.values.push_back(value.empty() ? FlatIndex::kNone : joined->NumberOf(value));
      }
      const unsigned char* p = row;
      int c = 0;
      for (const int bound : bounds) {
        for (; c < bound; ++c) p = SkipCell(p);
        side.marks.push_back(static_cast<uint32_t>(p - row));
      }
      unadded += size + bounds.size() * sizeof(uint32_t);
      if (unadded >= kAddedEvery && !add()) return SQLITE_FULL;
    }
    if (side.rows.size() >= foretellAt && rowid > span.first && span.last > span.first) {
      foretellAt *= 8;
      const double share =
          static_cast<double>(rowid - span.first) / static_cast<double>(span.last - span.first);
      const double foretold = static_cast<double>(side.cells.bytes()) / share;
      if (span.parts * foretold > static_cast<double>(span.limit)) return SQLITE_FULL;
      side.cells.Foretell(static_cast<size_t>(foretold));
    }
  }
  if (!add() && rc == SQLITE_DONE) return SQLITE_FULL;
  return rc;
}

// The ranks of a table's rows by one of its Hebrew text fields, by rowid from `first`: in the
// collation's order 1, 2, ..., equal texts alike, and 0 for a Null. Ranks compare as the
// texts' sort keys do, and are read from an index in a fraction of the time keys are made.
struct JoinRanks {
  int64_t first = 0;
  std::vector<uint32_t> rank;
};

// The statement that reads `table`'s rowids in the order of `field`, and `withField` its value.
std::string RankSql(const std::string& table, const std::string& field, bool withField) {
  return "SELECT rowid" + (withField ? ", " + QuoteId(field) : std::string()) + " FROM " +
         QuoteId(table) + " ORDER BY " + QuoteId(field);
}

// The index by which `table`'s Hebrew text `field` can be ranked (see JoinRanks), read as it
// is without sorting, with ranks of at most `most` rowids; "" when there is none.
std::string RankingIndex(sqlite3* db, const std::string& table, const std::string& field,
                         size_t most) {
  const char* type = nullptr;
  const char* collation = nullptr;
  int64_t first = 0, last = 0;
  if (sqlite3_table_column_metadata(db, nullptr, table.c_str(), field.c_str(), &type, &collation,
                                    nullptr, nullptr, nullptr) != SQLITE_OK ||
      type == nullptr || collation == nullptr || !EqualsNoCase(type, "TEXT") ||
      !EqualsNoCase(collation, kHebrewCollation) || !RowidSpan(db, table, first, last) ||
      static_cast<uint64_t>(last - first) >= most) {
    return "";
  }
  const std::vector<std::string> plan = PlanOf(db, RankSql(table, field, true));
  const std::string head = "SCAN " + table + " USING COVERING INDEX ";
  if (plan.size() != 1 || !plan[0].starts_with(head)) return "";
  return plan[0].substr(head.size());
}

// Whether `index` of `table` is unique and of one field.
bool UniqueOfOne(sqlite3* db, const std::string& table, const std::string& index) {
  Statement st;
  const std::string sql =
      "SELECT (SELECT count(*) FROM pragma_index_info(?1)) = 1 AND EXISTS "
      "(SELECT 1 FROM pragma_index_list(?2) WHERE name = ?1 AND \"unique\")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, st.out(), nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(st.get(), 1, index.data(), static_cast<int>(index.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st.get(), 2, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.get()) == SQLITE_ROW && sqlite3_column_int(st.get(), 0) == 1;
}

// Reads the ranks of `table`'s rows by `field` (rowids [first, last]) into `ranks`, through
// `index` (RankingIndex's); false when they cannot all be read.
bool ReadRanks(sqlite3* db, const std::string& table, const std::string& field,
               const std::string& index, int64_t first, int64_t last, JoinRanks& ranks) {
  ranks.first = first;
  ranks.rank.assign(static_cast<size_t>(last - first + 1), 0);
  // In a unique index the texts all differ: its rowids alone are read, in half the time, and
  // then those of the Nulls.
  const bool unique = UniqueOfOne(db, table, index);
  Statement st;
  if (sqlite3_prepare_v2(db, RankSql(table, field, !unique).c_str(), -1, st.out(), nullptr) !=
      SQLITE_OK) {
    return false;
  }
  std::string previous;
  uint32_t rank = 0;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const int64_t rowid = sqlite3_column_int64(st.get(), 0);
    if (rowid < first || rowid > last) return false;
    if (unique) {
      ranks.rank[static_cast<size_t>(rowid - first)] = ++rank;
      continue;
    }
    if (sqlite3_column_type(st.get(), 1) == SQLITE_NULL) continue;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(st.get(), 1));
    // The index holds equal texts side by side: the collation ranks texts equal only when
    // their bytes are.
    if (rank == 0 || std::string_view(text, size) != previous) {
      ++rank;
      previous.assign(text, size);
    }
    ranks.rank[static_cast<size_t>(rowid - first)] = rank;
  }
  if (rc != SQLITE_DONE) return false;
  if (!unique) return true;
  Statement nulls;
  const std::string sql =
      "SELECT rowid FROM " + QuoteId(table) + " WHERE " + QuoteId(field) + " IS NULL";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, nulls.out(), nullptr) != SQLITE_OK) return false;
  while ((rc = sqlite3_step(nulls.get())) == SQLITE_ROW) {
    const int64_t rowid = sqlite3_column_int64(nulls.get(), 0);
    if (rowid < first || rowid > last) return false;
    ranks.rank[static_cast<size_t>(rowid - first)] = 0;
  }
  return rc == SQLITE_DONE;
}

// zdr_join_rank(rowid), while a joined statement runs: the row's rank (see JoinRanks), Null
// for a Null text. A rowid without one fails the statement, which then runs as before.
void JoinRankFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  const auto& ranks = *static_cast<const JoinRanks*>(sqlite3_user_data(ctx));
  const int64_t at = sqlite3_value_int64(argv[0]) - ranks.first;
  if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || at < 0 ||
      static_cast<uint64_t>(at) >= ranks.rank.size()) {
    sqlite3_result_error(ctx, "a row without its rank", -1);
    return;
  }
  const uint32_t rank = ranks.rank[static_cast<size_t>(at)];
  if (rank == 0) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_int64(ctx, rank);
  }
}

// zdr_joined(value), while a joined statement runs: whether `value` is among the joined values
// of the scanned table's rows. A value not text stays, for the join to compare exactly.
void JoinedFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  auto& joined = *static_cast<JoinedValues*>(sqlite3_user_data(ctx));
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? 0 : 1);
    return;
  }
  // As JoinValue gives it: the kind, the size, the bytes.
  const auto* text = sqlite3_value_text(argv[0]);
  const auto n = static_cast<uint32_t>(sqlite3_value_bytes(argv[0]));
  std::vector<unsigned char>& cell = joined.cell;
  cell.clear();
  cell.push_back(static_cast<uint8_t>(CellTag::Text));
  AppendRaw(cell, n);
  if (n > 0) cell.insert(cell.end(), text, text + n);
  const std::string_view value(reinterpret_cast<const char*>(cell.data()), cell.size());
  joined.number = joined.values->Find(value);
  sqlite3_result_int(ctx, joined.number != FlatIndex::kNone ? 1 : 0);
}

// Defines zdr_joined and zdr_join_rank on a connection of the join's own, for as long as it is
// open.
bool DefineJoined(sqlite3* db, JoinedValues& values, const JoinRanks& ranks) {
  return sqlite3_create_function_v2(db, kJoinedFunction, 1, SQLITE_UTF8, &values, &JoinedFunction,
                                    nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_create_function_v2(db, kJoinRankFunction, 1, SQLITE_UTF8,
                                    const_cast<JoinRanks*>(&ranks), &JoinRankFunction, nullptr,
                                    nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

struct Snapshot::Impl {
  // The statement's column names and source tables; returns their count.
  int ReadColumnNames(sqlite3_stmt* st) {
    const int columns = sqlite3_column_count(st);
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(st, c);
      const char* table = sqlite3_column_table_name(st, c);
      names.emplace_back(name != nullptr ? name : "");
      tables.emplace_back(table != nullptr ? table : "");
    }
    return columns;
  }

  // A forward snapshot reads its rows as it moves: from its spool, or where they were joined.
  bool forward = false;
  std::unique_ptr<ForwardRows> source;
  int64_t total = 0;
  bool empty = false;     // forward: the statement gave no row at all
  bool done = false;      // forward: moved past the last row
  bool twoParts = false;  // forward: made in two parts at once
  bool joined = false;    // forward: made by joining its tables' rows in memory

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::vector<std::string> names;
  std::vector<std::string> tables;  // the source table of a plain column, else empty
  // Rows one after the other: per cell a tag, then 8 bytes of number or a 4-byte length
  // and the text.
  std::vector<unsigned char> cells;
  std::vector<size_t> rowStart;
  int64_t pos = -1;     // -1 before the first row, rowCount after the last
  int64_t visited = 0;  // rows reached so far
  std::vector<Value> current;
  // Forward: where the current row's cells are in the spool's buffer. A cell is read into
  // `current` the first time it is asked for: a page that shows a few of the columns does not
  // copy the rest.
  std::vector<const unsigned char*> cellAt;
  std::vector<uint8_t> read;

  const Value& CurrentValue(size_t index) {
    if (forward && read[index] == 0) {
      const unsigned char* p = cellAt[index];
      ReadValue(p, current[index]);
      read[index] = 1;
    }
    return current[index];
  }

  int64_t RowCount() const { return static_cast<int64_t>(rowStart.size()); }

  void Release() { source.reset(); }

  // Forward: the next row into `current`, or past the end.
  void StepForward() {
    if (source != nullptr && source->NextCells(static_cast<int>(current.size()), cellAt)) {
      ++pos;
      visited = pos + 1;
      read.assign(current.size(), 0);
      return;
    }
    done = true;
    ++pos;
  }

  [[noreturn]] static void ForwardOnly() {
    throw EngineError(kErrForwardOnly, "הרשומות נקראות קדימה בלבד: אין חזרה לרשומה קודמת.");
  }

  void MoveTo(int64_t p) {
    pos = p;
    if (pos < 0 || pos >= RowCount()) return;
    visited = std::max(visited, pos + 1);
    ReadRow(cells.data() + rowStart[static_cast<size_t>(pos)], current);
  }

  void RequireRows() const {
    if (forward ? empty : rowStart.empty()) {
      throw EngineError(kErrNoCurrentRecord, "אין רשומה נוכחית.");
    }
  }
};

Snapshot::Snapshot(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;
Snapshot::~Snapshot() = default;

Snapshot Database::OpenSnapshot(std::string_view jetSql, SnapshotKind kind) {
  return OpenSnapshot(jetSql, {}, kind);
}

Snapshot Database::OpenSnapshot(std::string_view jetSql, const std::vector<Value>& values,
                                SnapshotKind kind) {
  if (!impl_) throw EngineError(kErrEngine, "מסד הנתונים סגור.");
  // A forward snapshot's rows pass through the spool one by one: that is where a DISTINCT the
  // statement leaves to its reader is done.
  LeftToReader left;
  std::string sql =
      TranslateJetSql(jetSql, impl_->KeptSource(), kind != SnapshotKind::Whole ? &left : nullptr);
  Statement st;
  impl_->Prepare(sql, st, jetSql);
  BindValues(st, values, jetSql);
  if (!sqlite3_stmt_readonly(st.get())) {
    // A statement that writes may change the rows whose distinct values are kept: those are
    // dropped, and the statement reads the tables themselves.
    impl_->DropKeptDistinctNamedIn(jetSql);
    sql = TranslateJetSql(jetSql);
    left = {};
    Statement plain;
    impl_->Prepare(sql, plain, jetSql);
    BindValues(plain, values, jetSql);
    std::swap(*st.out(), *plain.out());
  }
  if (kind != SnapshotKind::Whole && sqlite3_stmt_readonly(st.get())) {
    auto snap = std::make_unique<Snapshot::Impl>();
    snap->forward = true;
    const int columns = snap->ReadColumnNames(st.get());
    snap->current.resize(static_cast<size_t>(columns));
    // The snapshot needs no connection after this. A joined statement's rows are counted, and
    // its DISTINCT done, as they are joined.
    std::unique_ptr<ForwardRows> joined =
        RunAsJoin(jetSql, values, sql, left, columns, snap->total);
    snap->joined = joined != nullptr;
    if (joined != nullptr && kind == SnapshotKind::ForwardOnce) {
      snap->source = std::move(joined);
    } else {
      // The rows go once into the spool, in the statement's order, and are counted there;
      // they are read back one at a time.
      auto spool = std::make_unique<RowSpool>(impl_->path.parent_path());
      std::optional<RepeatFilter> repeats;
      if (left.distinct) repeats.emplace(left.runColumns, columns);
      // The row just appended to the spool's buffer is one of the rows, unless it repeats one.
      const auto keepRow = [&] {
        if (repeats && repeats->Repeats(*spool)) {
          spool->DropRow();
          return;
        }
        spool->EndRow();
        ++snap->total;
      };
      const auto keepCells = [&](const unsigned char* cells, const unsigned char* end) {
        std::vector<unsigned char>& row = spool->BeginRow();
        row.insert(row.end(), cells, end);
        keepRow();
      };
      if (joined != nullptr) {
        // In their order, so that the memory they were joined in is given back now.
        // RunAsJoin's rows are always JoinedRows.
        auto& rows = static_cast<JoinedRows&>(*joined);
        while (rows.AppendNext(spool->BeginRow())) spool->EndRow();
        spool->DropRow();
        joined.reset();
      } else {
        snap->twoParts = RunInTwoParts(jetSql, values, sql, left, columns, keepCells);
      }
      if (!snap->joined && !snap->twoParts) {
        RowCells cells;
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
          AppendRow(st.get(), columns, cells, spool->BeginRow());
          keepRow();
        }
        if (rc != SQLITE_DONE) throw StepFailure(impl_->db(), rc, jetSql);
      }
      spool->Finish();
      snap->source = std::move(spool);
    }
    snap->StepForward();
    if (snap->done) {  // no rows: nothing to read again
      snap->Release();
      snap->empty = true;
      snap->pos = -1;
    }
    return Snapshot(std::move(snap));
  }
  // A statement that writes is made again with the field rules in force.
  std::optional<EnforcedChecks> checks;
  if (!sqlite3_stmt_readonly(st.get())) {
    checks.emplace(impl_->db());
    Statement checked;
    impl_->Prepare(sql, checked, jetSql);
    BindValues(checked, values, jetSql);
    std::swap(*st.out(), *checked.out());
  }
  auto snap = std::make_unique<Snapshot::Impl>();
  const int columns = snap->ReadColumnNames(st.get());
  auto& out = snap->cells;
  RowCells cells;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    snap->rowStart.push_back(out.size());
    AppendRow(st.get(), columns, cells, out);
  }
  if (rc != SQLITE_DONE) throw StepFailure(impl_->db(), rc, jetSql);
  out.shrink_to_fit();
  snap->current.resize(static_cast<size_t>(columns));
  snap->MoveTo(snap->rowStart.empty() ? -1 : 0);
  return Snapshot(std::move(snap));
}

bool Database::RunInTwoParts(
    std::string_view jetSql, const std::vector<Value>& values, const std::string& sql,
    const LeftToReader& left, int columns,
    const std::function<void(const unsigned char*, const unsigned char*)>& keep) {
  sqlite3* db = impl_->db();
  // Another connection sees only what is committed.
  if (std::thread::hardware_concurrency() < 2 || sqlite3_get_autocommit(db) == 0) return false;
  const std::vector<std::string> plan = PlanOf(db, sql);
  const std::string table = FirstScannedTable(plan);
  int64_t first = 0, last = 0;
  if (table.empty() || !RowidSpan(db, table, first, last) || last - first < kRowsWorthTwoParts) {
    return false;
  }
  const int64_t middle = first + (last - first) / 2;
  const RowidPart parts[2] = {{table, first, middle}, {table, middle + 1, last}};
  std::string partSql[2];
  PartKeys keys;
  const KeptData kept = impl_->KeptSource();
  for (int i = 0; i < 2; ++i) {
    LeftToReader partLeft;
    partSql[i] = TranslateJetSqlPart(jetSql, kept, partLeft, parts[i], keys);
    if (partSql[i].empty() || partLeft.distinct != left.distinct ||
        partLeft.runColumns != left.runColumns) {
      return false;
    }
  }
  // Each part must be the same plan over its rowids: the scan's order is what orders rows of
  // equal sort keys.
  std::vector<std::string> partPlan(plan);
  partPlan.front() = "SEARCH " + table + " USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)";
  // What the second connection cannot do, the statement does whole on the first.
  std::optional<Database> other;
  Statement statements[2];
  const int allColumns = columns + static_cast<int>(keys.descending.size());
  try {
    other.emplace(Database::Open(impl_->path));
    Impl* const impls[2] = {impl_.get(), other->impl_.get()};
    for (int i = 0; i < 2; ++i) {
      if (PlanOf(impls[i]->db(), partSql[i]) != partPlan) return false;
      impls[i]->Prepare(partSql[i], statements[i], jetSql);
      if (sqlite3_column_count(statements[i].get()) != allColumns) return false;
      BindValues(statements[i], values, jetSql);
    }
  } catch (const EngineError&) {
    return false;
  }
  sqlite3* const connections[2] = {db, other->impl_->db()};
  // The two connections share the page cache one had (and the sort memory, which goes with
  // it), so memory stays as it was.
  const HalvedCache halved(db);
  halved.Apply(connections[1]);

  // The second part's rows go to a spool of their own on a second thread while this one makes
  // the first part's.
  RowSpool secondRows(impl_->path.parent_path());
  std::future<int> second;
  try {
    second = std::async(std::launch::async, [&] {
      sqlite3_stmt* st = statements[1].get();
      RowCells cells;
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        AppendRow(st, allColumns, cells, secondRows.BeginRow());
        secondRows.EndRow();
      }
      if (rc == SQLITE_DONE) secondRows.Finish();
      return rc;
    });
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the statement runs whole
  }
  sqlite3_stmt* st = statements[0].get();
  int rc = sqlite3_step(st);
  const int secondRc = second.get();
  if (secondRc != SQLITE_DONE) throw StepFailure(connections[1], secondRc, jetSql);

  // Each part's current row, and where its sort values (after its own cells) begin.
  std::vector<unsigned char> firstRow;
  RowCells firstCells;
  const unsigned char* firstKeys = nullptr;
  const auto readFirst = [&] {
    if (rc != SQLITE_ROW) return false;
    firstRow.clear();
    AppendRow(st, allColumns, firstCells, firstRow);
    firstKeys = SkipCells(firstRow.data(), columns);
    return true;
  };
  const unsigned char* secondRow = nullptr;
  const unsigned char* secondKeys = nullptr;
  const auto readSecond = [&] {
    if (!secondRows.Next(secondRow)) return false;
    secondKeys = SkipCells(secondRow, columns);
    return true;
  };
  bool haveFirst = readFirst();
  bool haveSecond = readSecond();
  while (haveFirst || haveSecond) {
    // Rows of equal keys come from the first part first, as the whole scan gives them.
    if (haveFirst && (!haveSecond || !SortsAfter(firstKeys, secondKeys, keys))) {
      keep(firstRow.data(), firstKeys);
      rc = sqlite3_step(st);
      haveFirst = readFirst();
    } else {
      keep(secondRow, secondKeys);
      haveSecond = readSecond();
    }
  }
  if (rc != SQLITE_DONE) throw StepFailure(db, rc, jetSql);
  return true;
}

std::unique_ptr<ForwardRows> Database::RunAsJoin(std::string_view jetSql,
                                                 const std::vector<Value>& values,
                                                 const std::string& sql, const LeftToReader& left,
                                                 int columns, int64_t& rowCount) {
  sqlite3* db = impl_->db();
  // The second connection sees only what is committed.
  if (!values.empty() || sqlite3_get_autocommit(db) == 0) return nullptr;
  const std::vector<std::string> plan = PlanOf(db, sql);
  const std::string scanned = FirstScannedTable(plan);
  int64_t first = 0, last = 0;
  if (scanned.empty() || !RowidSpan(db, scanned, first, last) || last - first < kRowsWorthJoining) {
    return nullptr;
  }
  JoinSides join;
  LeftToReader joinLeft;
  // The other table's sort key by a field of an index may be read as its rows' ranks there,
  // made before its rows are read: made from the rows, the keys were a seventh of the statement.
  // Its statement with the key is kept for when the ranks would cost more.
  std::string rankingIndex;
  const auto ranked = [&](std::string_view table, std::string_view field) {
    rankingIndex = RankingIndex(db, std::string(table), std::string(field), kRankedRows);
    return !rankingIndex.empty();
  };
  if (!TranslateJetSqlJoin(jetSql, impl_->KeptSource(), joinLeft, scanned, join, ranked) ||
      joinLeft.distinct != left.distinct || joinLeft.runColumns != left.runColumns ||
      static_cast<int>(join.columns.size()) != columns ||
      !LooksUpByField(db, plan, join.side[1].table, join.side[1].joinField)) {
    return nullptr;
  }
  std::string keyedOtherSql;
  if (!join.rankedField.empty()) {
    LeftToReader keyedLeft;
    JoinSides keyed;
    if (!TranslateJetSqlJoin(jetSql, impl_->KeptSource(), keyedLeft, scanned, keyed)) {
      return nullptr;
    }
    keyedOtherSql = std::move(keyed.side[1].sql);
  }
  for (const JoinSide& side : join.side) {
    if (!ComparesByBytes(db, side.table, side.joinField)) return nullptr;
    for (const JoinSide::KeptIn& in : side.keptIn) {
      if (!ComparesByBytes(db, side.table, in.field) ||
          !ComparesByBytes(db, in.valuesTable, in.valuesField)) {
        return nullptr;
      }
    }
  }

  // Three connections, two threads:
  //   main:   the values of the scanned table's KeptIn tests, the values of the other table's,
  //           then parts of the scanned table's rows, then (on a connection of its own, which
  //           alone is given the joined values) parts of the other table's rows
  //   second: parts of the scanned table's rows from the start, then parts of the other
  //           table's
  // Each table is read in parts of its rowids, each taken by whichever thread is free, so the
  // second core reads while the main one reads the other table's KeptIn values, and neither
  // waits long for the other at the end.
  // The other table's rows are read only for the values the scanned table's rows join, so its
  // sort keys and lookups are made for them alone. Anything that fails here leaves the
  // statement to run as before, and to say why.
  const JoinSide& scannedSide = join.side[0];
  const JoinSide& otherSide = join.side[1];
  int64_t otherFirst = 0, otherLast = 0;
  if (!RowidSpan(db, otherSide.table, otherFirst, otherLast)) return nullptr;
  // Part `part` of `parts` equal parts of the rowids [from, to] of a table whose rows may take
  // `limit` (the first parts a rowid longer when they do not divide evenly).
  const auto partOf = [](int64_t from, int64_t to, int part, int parts, size_t limit) {
    const int64_t span = to - from + 1;
    const int64_t at = from + span / parts * part + std::min<int64_t>(part, span % parts);
    const int64_t size = span / parts + (part < span % parts ? 1 : 0);
    return PartSpan{at, at + size - 1, limit, parts};
  };
  const auto partSql = [](const JoinSide& side, const PartSpan& span) {
    return side.sql + (side.hasWhere ? " AND (" : " WHERE (") + QuoteId(side.table) +
           ".rowid BETWEEN " + std::to_string(span.first) + " AND " + std::to_string(span.last) +
           ")";
  };
  // The scanned table's rows may take two thirds of the memory: the other table's, read for
  // them, usually take less than they do.
  const size_t scannedLimit = kJoinBytes / 3 * 2;
  const auto scannedPart = [&](int part) {
    return partOf(first, last, part, kScannedParts, scannedLimit);
  };
  FlatIndex joinedValues(0);
  JoinedValues joined[2] = {{&joinedValues, {}, FlatIndex::kNone},
                            {&joinedValues, {}, FlatIndex::kNone}};
  JoinRanks ranks;
  std::optional<Database> halfConnections[2];
  Statement firstPart;
  std::deque<Statement> keptStatements[2];  // Statement does not move
  try {
    for (int h = 0; h < 2; ++h) {
      halfConnections[h].emplace(Database::Open(impl_->path));
      if (!DefineJoined(halfConnections[h]->impl_->db(), joined[h], ranks)) return nullptr;
    }
    // The scanned table's rows must come in rowid order: every part is planned as the first.
    const std::vector<std::string> partPlan = {"SEARCH " + scanned +
                                               " USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)"};
    const std::string firstSql = partSql(scannedSide, scannedPart(0));
    if (PlanOf(db, firstSql) != partPlan) return nullptr;
    impl_->Prepare(firstSql, firstPart, jetSql);
    for (int i = 0; i < 2; ++i) {
      for (const JoinSide::KeptIn& in : join.side[i].keptIn) {
        impl_->Prepare("SELECT " + QuoteId(in.valuesField) + " FROM " + QuoteId(in.valuesTable),
                       keptStatements[i].emplace_back(), jetSql);
      }
    }
  } catch (const EngineError&) {
    return nullptr;
  }
  // The half connections share the page cache the main one had (and the sort memory, which
  // goes with it), so memory stays as it was.
  const HalvedCache halved(db);
  halved.Apply(halfConnections[0]->impl_->db());
  halved.Apply(halfConnections[1]->impl_->db());

  std::vector<FlatIndex> kept[2];
  const auto readKept = [&](int i) {
    for (Statement& st : keptStatements[i]) {
      kept[i].emplace_back(0);
      if (!ReadKeptValues(st.get(), kept[i].back())) return false;
    }
    return true;
  };
  // What the rows read so far take, all readers together.
  std::atomic<size_t> held{0};
  const int scannedColumns = sqlite3_column_count(firstPart.get());
  auto result = std::make_unique<JoinedRows>();
  std::vector<JoinRun>& runs = result->runs;
  for (const auto& [side, column] : join.columns) {
    if (!runs.empty() && runs.back().side == side && runs.back().to == column) {
      ++runs.back().to;
    } else {
      runs.push_back({side, column, column + 1, 0, 0});
    }
  }
  std::vector<int> bounds[2];
  for (const JoinRun& run : runs) {
    bounds[run.side].push_back(run.from);
    bounds[run.side].push_back(run.to);
  }
  for (std::vector<int>& b : bounds) {
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
  }
  for (int side = 0; side < 2; ++side) result->marksPerRow[side] = bounds[side].size();
  for (JoinRun& run : runs) {
    const std::vector<int>& b = bounds[run.side];
    run.fromMark = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), run.from) - b.begin());
    run.toMark = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), run.to) - b.begin());
  }
  // The scanned table's parts, each read whole by whichever reader takes it next. Halves fixed
  // in advance left the second core idle while the main thread read the other table's KeptIn
  // values, a third of the time a half took on the large company (its recipients were made
  // about a tenth faster in parts).
  std::deque<SideRows>& parts = result->scannedParts;
  parts.resize(kScannedParts);
  std::atomic<int> nextPart{0};
  std::atomic<bool> partFailed{false};
  // The scanned table's rowids in the parts read so far, and its rows there that passed.
  std::atomic<int64_t> scannedRead{0}, scannedPassed{0};
  // Reads side `s`'s parts on `connection` (whose zdr_joined answers from `joinedOn`), taking
  // the next part no reader has taken, until none is left, a reader has failed or it has read
  // `most`. `spanOf` gives a part's rowids and limit. A part of the scanned table out of rowid
  // order fails.
  const auto readPartsOf = [&](Impl* connection, int s, int columns, const JoinedValues* joinedOn,
                               const auto& spanOf, std::deque<SideRows>& into,
                               std::atomic<int>& next, int most = kScannedParts + kOtherParts) {
    try {
      for (int part; most-- > 0 && !partFailed &&
                     (part = next.fetch_add(1)) < static_cast<int>(into.size());) {
        const PartSpan span = spanOf(part);
        Statement st;
        connection->Prepare(partSql(join.side[s], span), st, jetSql);
        SideRows& rows = into[static_cast<size_t>(part)];
        if (ReadSide(st.get(), join.side[s], columns, bounds[s], kept[s], joinedOn, span, held,
                     rows) != SQLITE_DONE ||
            (s == 0 && !rows.rowidOrder)) {
          partFailed = true;
        } else if (s == 0) {
          scannedPassed += static_cast<int64_t>(rows.rows.size());
          scannedRead += span.last - span.first + 1;
        }
      }
    } catch (const EngineError&) {
      partFailed = true;
    }
    return !partFailed;
  };
  const auto readParts = [&](Impl* connection, int most = kScannedParts) {
    return readPartsOf(connection, 0, scannedColumns, nullptr, scannedPart, parts, nextPart, most);
  };
  if (!readKept(0)) return nullptr;
  std::future<bool> secondScanned;
  try {
    secondScanned =
        std::async(std::launch::async, [&] { return readParts(halfConnections[1]->impl_.get()); });
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had: the statement runs as before
  }
  // The other table's rows are ranked here, while the second reader takes the scanned table's
  // parts, when the values joined may be many: the walk reads every row of the other table's
  // index, where a key is made for each value joined, at six times the cost of a row of the
  // walk (a clerk's narrow choice joins few). The parts read so far, one of them this
  // thread's, tell what share of the scanned table's rows pass.
  bool firstScanned = readKept(1) && readParts(impl_.get(), 1);
  if (firstScanned && !join.rankedField.empty()) {
    const int64_t read = scannedRead, passed = scannedPassed;
    const double passing =
        read == 0 ? 1.0 : static_cast<double>(passed) / static_cast<double>(read);
    if (passing * static_cast<double>(last - first + 1) * kRankWorth >=
        static_cast<double>(otherLast - otherFirst + 1)) {
      firstScanned = ReadRanks(db, otherSide.table, join.rankedField, rankingIndex, otherFirst,
                               otherLast, ranks);
    } else {
      join.side[1].sql = keyedOtherSql;  // the second reader reads only side 0's
    }
  }
  firstScanned = firstScanned && readParts(impl_.get());
  if (!firstScanned) partFailed = true;  // the second reader takes no more parts
  if (!secondScanned.get() || !firstScanned) return nullptr;
  sqlite3_db_release_memory(db);
  SideRows& scannedAll = parts[0];
  for (size_t part = 1; part < parts.size(); ++part) {
    scannedAll.rows.insert(scannedAll.rows.end(), parts[part].rows.begin(), parts[part].rows.end());
    scannedAll.marks.insert(scannedAll.marks.end(), parts[part].marks.begin(),
                            parts[part].marks.end());
  }
  // The classes of the rows under the statement's DISTINCT (see DistinctClasses). The scanned
  // table's are made on a thread of their own from here, as soon as its rows are all read:
  // begun any later, they were not done when this thread had joined and sorted, and it waited.
  const auto classesOf = [&join](const SideRows& side, int s, int columns) {
    std::vector<int> used;
    for (const auto& [from, column] : join.columns) {
      if (from == s) used.push_back(column);
    }
    return DistinctClasses(side.rows, columns, used);
  };
  std::future<std::vector<uint32_t>> scannedClasses;
  if (left.distinct) {
    scannedClasses = std::async(std::launch::async | std::launch::deferred, classesOf,
                                std::cref(scannedAll), 0, scannedColumns);
  }
  // Each joined value numbered, for the other table's rows to be found by that number.
  // The table is looked up at random, so a batch of rows' values is hashed and their slots
  // asked of memory before the first of them is added.
  joinedValues = FlatIndex(scannedAll.rows.size());
  uint32_t valueCount = 0;
  scannedAll.values.reserve(scannedAll.rows.size());
  constexpr size_t kAhead = 16;
  std::string_view batchValues[kAhead];
  uint32_t batchHashes[kAhead];
  for (size_t from = 0; from < scannedAll.rows.size(); from += kAhead) {
    const size_t n = std::min(kAhead, scannedAll.rows.size() - from);
    for (size_t i = 0; i < n; ++i) {
      batchValues[i] = JoinValue(scannedAll.rows[from + i], scannedSide.joinColumn);
      batchHashes[i] = FlatIndex::Hash(batchValues[i]);
      joinedValues.Prefetch(batchHashes[i]);
    }
    for (size_t i = 0; i < n; ++i) {
      uint32_t number = FlatIndex::kNone;
      if (!batchValues[i].empty()) {
        number = joinedValues.Add(batchValues[i], batchHashes[i], valueCount);
        if (number == valueCount) ++valueCount;
      }
      scannedAll.values.push_back(number);
    }
  }

  // The other table's parts, each read whole by whichever connection is free, as the scanned
  // table's are: in halves fixed in advance, the main thread waited about 10 ms (of a 0.26 s
  // statement) for the other reader, which shared its core with the scanned table's classes.
  const auto otherPart = [&](int part, size_t limit) {
    return partOf(otherFirst, otherLast, part, kOtherParts, limit);
  };
  int otherColumns = 0;
  try {
    Statement first;
    halfConnections[0]->impl_->Prepare(partSql(otherSide, otherPart(0, 0)), first, jetSql);
    otherColumns = sqlite3_column_count(first.get());
  } catch (const EngineError&) {
    return nullptr;
  }
  const size_t otherLimit = kJoinBytes - held;
  std::deque<SideRows>& otherParts = result->otherParts;
  otherParts.resize(kOtherParts);
  std::atomic<int> nextOther{0};
  const auto readOtherParts = [&](int h) {
    return readPartsOf(
        halfConnections[h]->impl_.get(), 1, otherColumns, &joined[h],
        [&](int part) { return otherPart(part, otherLimit); }, otherParts, nextOther);
  };
  std::future<bool> secondOther;
  try {
    secondOther = std::async(std::launch::async, readOtherParts, 1);
  } catch (const std::system_error&) {
    return nullptr;
  }
  const bool firstOther = readOtherParts(0);
  if (!firstOther) partFailed = true;  // the second reader takes no more parts
  if (!secondOther.get() || !firstOther) return nullptr;

  const SideRows* rows[2] = {&scannedAll, nullptr};
  SideRows& other = result->other;
  for (SideRows& part : otherParts) {
    other.rows.insert(other.rows.end(), part.rows.begin(), part.rows.end());
    other.marks.insert(other.marks.end(), part.marks.begin(), part.marks.end());
    other.values.insert(other.values.end(), part.values.begin(), part.values.end());
    other.rowidOrder = other.rowidOrder && part.rowidOrder;
    part.rows = {};
    part.marks = {};
    part.values = {};
  }
  rows[1] = &other;
  const int sideColumns[2] = {scannedColumns, otherColumns};

  // The other table's classes are made on a thread of their own while this one pairs and
  // sorts the rows: made after the sort, they kept the second core idle through both.
  std::future<std::vector<uint32_t>> otherClasses;
  if (left.distinct) {
    otherClasses = std::async(std::launch::async | std::launch::deferred, classesOf,
                              std::cref(other), 1, otherColumns);
  }

  // The other table's rows by their joined value's number, each value's rows in rowid order.
  std::vector<uint32_t> byRowid(other.rows.size());
  for (size_t i = 0; i < byRowid.size(); ++i) byRowid[i] = static_cast<uint32_t>(i);
  std::vector<const unsigned char*> starts[2];
  if (!other.rowidOrder) {
    std::vector<int64_t> rowids(byRowid.size());
    for (size_t i = 0; i < byRowid.size(); ++i) {
      CellStarts(other.rows[i], sideColumns[1], starts[1]);
      const unsigned char* p = starts[1][static_cast<size_t>(join.side[1].rowidColumn)];
      rowids[i] = ReadCell(p).integer;
    }
    std::sort(byRowid.begin(), byRowid.end(),
              [&](uint32_t a, uint32_t b) { return rowids[a] < rowids[b]; });
  }
  constexpr uint32_t kNone = FlatIndex::kNone;
  std::vector<uint32_t> firstOf(valueCount, kNone), lastOf(valueCount, kNone);
  std::vector<uint32_t> next(byRowid.size(), kNone);
  for (const uint32_t row : byRowid) {
    const uint32_t number = other.values[row];
    if (number == kNone) continue;
    if (firstOf[number] == kNone) {
      firstOf[number] = row;
    } else {
      next[lastOf[number]] = row;
    }
    lastOf[number] = row;
  }

  // The pairs in the order the statement's plan makes them.
  std::vector<std::pair<uint32_t, uint32_t>>& pairs = result->pairs;
  pairs.reserve(rows[0]->rows.size());
  for (size_t row = 0; row < rows[0]->rows.size(); ++row) {
    const uint32_t number = scannedAll.values[row];
    if (number == kNone) continue;
    for (uint32_t match = firstOf[number]; match != kNone; match = next[match]) {
      pairs.emplace_back(static_cast<uint32_t>(row), match);
    }
  }

  // Sorted stably by the terms, as SQLite's sorter keeps rows of equal keys in the order they
  // came. Each side's terms are its last columns but the joined field, KeptIn fields and rowid,
  // one after another; when they are all one side's, its rows are ranked once by them.
  bool oneSide = true;
  for (const auto& term : join.terms) oneSide = oneSide && term.first == join.terms[0].first;
  std::vector<uint32_t> sorted(pairs.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<uint32_t>(i);
  if (oneSide) {
    const int side = join.terms[0].first;
    const SideRows& ranked = *rows[side];
    std::vector<const unsigned char*> termsAt(ranked.rows.size());
    for (size_t i = 0; i < termsAt.size(); ++i) {
      const unsigned char* p = ranked.rows[i];
      for (int c = 0; c < join.terms[0].second; ++c) p = SkipCell(p);
      termsAt[i] = p;
    }
    // The first term's prefixes, in the order it sorts in, decide most comparisons without
    // reaching into the rows.
    std::vector<uint64_t> prefix(ranked.rows.size());
    const bool descending = !join.keys.descending.empty() && join.keys.descending.front();
    for (size_t i = 0; i < prefix.size(); ++i) {
      prefix[i] = descending ? ~SortPrefix(termsAt[i]) : SortPrefix(termsAt[i]);
    }
    std::vector<uint32_t> order(ranked.rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      if (prefix[a] != prefix[b]) return prefix[a] < prefix[b];
      return SortsAfter(termsAt[b], termsAt[a], join.keys);
    });
    std::vector<uint32_t> rank(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      const bool tie = i > 0 && prefix[order[i]] == prefix[order[i - 1]] &&
                       !SortsAfter(termsAt[order[i]], termsAt[order[i - 1]], join.keys);
      rank[order[i]] = tie ? rank[order[i - 1]] : static_cast<uint32_t>(i);
    }
    const auto rankOf = [&](uint32_t pair) {
      return rank[side == 0 ? pairs[pair].first : pairs[pair].second];
    };
    // Stably by rank, counted: each rank's pairs go after the lower ranks', in their order.
    std::vector<uint32_t> placeOfRank(rank.size() + 1, 0);
    for (uint32_t p = 0; p < pairs.size(); ++p) ++placeOfRank[rankOf(p) + 1];
    for (size_t r = 1; r < placeOfRank.size(); ++r) placeOfRank[r] += placeOfRank[r - 1];
    for (uint32_t p = 0; p < pairs.size(); ++p) sorted[placeOfRank[rankOf(p)]++] = p;
  } else {
    std::vector<unsigned char> sortValues;
    std::vector<size_t> sortStart(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      CellStarts(rows[0]->rows[pairs[i].first], sideColumns[0], starts[0]);
      CellStarts(rows[1]->rows[pairs[i].second], sideColumns[1], starts[1]);
      sortStart[i] = sortValues.size();
      for (const auto& [side, column] : join.terms) {
        const auto c = static_cast<size_t>(column);
        sortValues.insert(sortValues.end(), starts[side][c], starts[side][c + 1]);
      }
    }
    std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
      return SortsAfter(sortValues.data() + sortStart[b], sortValues.data() + sortStart[a],
                        join.keys);
    });
  }

  // The statement's DISTINCT: a pair is a row unless both its sides' classes came before.
  if (left.distinct) {
    const std::vector<uint32_t> classes[2] = {scannedClasses.get(), otherClasses.get()};
    NumberSet passed(pairs.size());
    size_t rowsLeft = 0;
    for (const uint32_t i : sorted) {
      if (passed.Add(uint64_t{classes[0][pairs[i].first]} << 32 | classes[1][pairs[i].second])) {
        sorted[rowsLeft++] = i;
      }
    }
    sorted.resize(rowsLeft);
  }
  result->order = std::move(sorted);
  rowCount = static_cast<int64_t>(result->order.size());
  return result;
}

bool Snapshot::AtStart() const {
  if (impl_->forward) return impl_->empty;
  return impl_->pos < 0 || impl_->rowStart.empty();
}
bool Snapshot::AtEnd() const {
  if (impl_->forward) return impl_->done;
  return impl_->rowStart.empty() || impl_->pos >= impl_->RowCount();
}

void Snapshot::MoveFirst() {
  impl_->RequireRows();
  if (impl_->forward) {
    if (impl_->pos == 0 && !impl_->done) return;
    if (impl_->source == nullptr) throw EngineError(kErrEngine, "הרשומות כבר נסגרו.");
    impl_->source->Rewind();
    impl_->pos = -1;
    impl_->done = false;
    impl_->StepForward();
    return;
  }
  impl_->MoveTo(0);
}

void Snapshot::MoveLast() {
  impl_->RequireRows();
  if (impl_->forward) Impl::ForwardOnly();
  impl_->MoveTo(impl_->RowCount() - 1);
}

void Snapshot::MoveNext() {
  if (AtEnd()) throw EngineError(kErrNoCurrentRecord, "אין רשומה נוכחית.");
  if (impl_->forward) {
    impl_->StepForward();
    return;
  }
  impl_->MoveTo(impl_->pos + 1);
}

void Snapshot::MovePrevious() {
  if (AtStart()) throw EngineError(kErrNoCurrentRecord, "אין רשומה נוכחית.");
  if (impl_->forward) Impl::ForwardOnly();
  impl_->MoveTo(impl_->pos - 1);
}

int64_t Snapshot::RecordCount() const {
  return impl_->visited;
}

bool Snapshot::MadeInTwoParts() const {
  return impl_->twoParts;
}

bool Snapshot::MadeAsJoin() const {
  return impl_->joined;
}

int64_t Snapshot::TotalRows() const {
  return impl_->forward ? impl_->total : impl_->RowCount();
}

int Snapshot::FieldIndex(std::string_view name) const {
  const Impl& s = *impl_;
  const int n = static_cast<int>(s.names.size());
  for (int i = 0; i < n; ++i) {
    if (EqualsNoCase(s.names[i], name)) return i;
  }
  // "tStockHead.Reference1": the column named Reference1 that comes from tStockHead, or
  // the only column of that name.
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    const std::string_view table = name.substr(0, dot);
    const std::string_view column = name.substr(dot + 1);
    int only = -1;
    int count = 0;
    for (int i = 0; i < n; ++i) {
      if (!EqualsNoCase(s.names[i], column)) continue;
      if (EqualsNoCase(s.tables[i], table)) return i;
      only = i;
      ++count;
    }
    if (count == 1) return only;
  }
  // A result named "tStockHead.Reference1" is reachable as "Reference1".
  for (int i = 0; i < n; ++i) {
    const std::string_view stored = s.names[i];
    const size_t dot = stored.rfind('.');
    if (dot != std::string_view::npos && EqualsNoCase(stored.substr(dot + 1), name)) return i;
  }
  throw EngineError(kErrNoSuchField, "השדה '" + std::string(name) + "' אינו קיים בתוצאה.");
}

const Value& Snapshot::Field(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw EngineError(kErrNoSuchField, "אין שדה במקום " + std::to_string(index) + " בתוצאה.");
  }
  if (AtStart() || AtEnd()) throw EngineError(kErrNoCurrentRecord, "אין רשומה נוכחית.");
  return impl_->CurrentValue(static_cast<size_t>(index));
}

std::optional<std::string_view> Snapshot::TextAt(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw EngineError(kErrNoSuchField, "אין שדה במקום " + std::to_string(index) + " בתוצאה.");
  }
  if (AtStart() || AtEnd()) throw EngineError(kErrNoCurrentRecord, "אין רשומה נוכחית.");
  const auto i = static_cast<size_t>(index);
  if (impl_->forward && impl_->read[i] == 0) {
    // Where the rows hold it: the cell's tag, its length, its bytes.
    const unsigned char* p = impl_->cellAt[i];
    const Cell cell = ReadCell(p);
    if (cell.tag != CellTag::Text && cell.tag != CellTag::Blob) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(cell.bytes), cell.size);
  }
  const auto* text = std::get_if<std::string>(&impl_->current[i]);
  if (text == nullptr) return std::nullopt;
  return std::string_view(*text);
}

const Value& Snapshot::Field(std::string_view name) const {
  return Field(FieldIndex(name));
}

int Snapshot::FieldCount() const {
  return static_cast<int>(impl_->names.size());
}

const std::string& Snapshot::FieldName(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw EngineError(kErrNoSuchField, "אין שדה במקום " + std::to_string(index) + " בתוצאה.");
  }
  return impl_->names[static_cast<size_t>(index)];
}

void Snapshot::Close() {
  if (!impl_) return;
  Impl& s = *impl_;
  if (s.forward) {
    s.Release();
    s.empty = s.done = true;
    s.total = 0;
  }
  s.cells.clear();
  s.cells.shrink_to_fit();
  s.rowStart.clear();
  s.rowStart.shrink_to_fit();
  s.pos = -1;
  s.visited = 0;
}

}  // namespace zdr::db
