// A workbook's sheets deflated as their rows are made, and spliced into the members
// libxlsxwriter packs when the workbook is closed.
//
// libxlsxwriter keeps a constant-memory sheet's rows in a temporary file, copies them into a
// second one between the sheet's head and foot when the workbook is closed, and deflates that
// through minizip, one member after another on the closing thread: on a large dispatch file
// that close was half of the workbook's time. The library has no setting for any of it, so the
// three minizip calls it packs a member with come here first (the program's definitions come
// before the shared minizip's; the Windows build's libxlsxwriter is made to call them under
// zdr_ names by scripts/windows/deps.sh), and pass the calls on:
//  - Every member is deflated at zlib's fastest level: a quarter of the default's time, for a
//    file about a fifth larger with the same members.
//  - A sheet whose rows were packed (PackedSheetRows) is opened raw: the head and the foot the
//    library writes around its empty file of rows are deflated here, and the packed rows are
//    written between them, all one deflate stream; the member is closed with the XML's size
//    and checksum.
//  - The packed rows, nearly all of a large workbook's bytes, are deflated by ISA-L's igzip at
//    its level 1, and checksummed by its CRC: a quarter of zlib's fastest level's time, and a
//    little smaller. Each 1 MiB block is deflated from a fresh state and ends on a byte (a sync
//    flush), so the blocks, zlib's head and zlib's foot join into one stream.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <xlsxwriter.h>
#include <xlsxwriter/third_party/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "output/outputinternal.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#endif

namespace zdr::output_internal {

namespace {

constexpr size_t kBlock = size_t{1} << 20;  // XML bytes deflated as one part
constexpr size_t kQueued = 2;               // blocks waiting for the deflating thread
// Room for a block deflated: more than its bytes stored as they are, with every stored
// block's head and the sync flush's mark.
constexpr size_t kBlockRoom = kBlock + kBlock / 64 + 4096;

// The most deflating `size` bytes can make, a sync flush's or final block's mark included.
size_t DeflatedBound(z_stream& z, size_t size) {
  return deflateBound(&z, static_cast<uLong>(size)) + 16;
}

// Deflates `in` into `out` (room for DeflatedBound bytes) with `z` as it stands (fresh, or
// reset), ended by a sync flush (on a byte boundary, not the stream's last block) or, when
// `last`, by the stream's final block. Returns the bytes made; SIZE_MAX when zlib fails.
size_t DeflateInto(z_stream& z, std::string_view in, bool last, char* out, size_t room) {
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(room);
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && z.avail_in == 0;
  return ok ? room - z.avail_out : SIZE_MAX;
}

// Raw deflate at zlib's fastest level, the one way every part is deflated.
bool InitDeflate(z_stream& z) {
  z = z_stream{};
  return deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

// A part deflated from a fresh state into `out`; false when zlib fails.
bool DeflatePart(std::string_view in, bool last, std::string& out) {
  z_stream z;
  if (!InitDeflate(z)) return false;
  size_t made = SIZE_MAX;
  try {
    out.resize(DeflatedBound(z, in.size()));
    made = DeflateInto(z, in, last, out.data(), out.size());
    if (made != SIZE_MAX) out.resize(made);
  } catch (const std::bad_alloc&) {
  }
  deflateEnd(&z);
  return made != SIZE_MAX;
}

}  // namespace

PackedSheetRows::PackedSheetRows() : deflater_(std::make_unique<Deflater>()) {
  block_.reserve(kBlock);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Without a thread each block is deflated as it fills.
  }
}

PackedSheetRows::~PackedSheetRows() {
  Stop();
}

void PackedSheetRows::Stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

int PackedSheetRows::Write(std::string_view xml) {
  while (!xml.empty()) {
    const size_t take = std::min(xml.size(), kBlock - block_.size());
    block_.append(xml.substr(0, take));
    xml.remove_prefix(take);
    if (block_.size() == kBlock && !Send()) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  }
  return LXW_NO_ERROR;
}

int PackedSheetRows::Finish() {
  const bool sent = block_.empty() || Send();
  Stop();
  return sent && !failed_ ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

bool PackedSheetRows::Send() {
  std::string block;
  block.swap(block_);
  block_.reserve(kBlock);
  if (!thread_.joinable()) {
    Deflate(block);
    return !failed_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kQueued || failed_; });
  if (failed_) return false;
  queue_.push_back(std::move(block));
  lock.unlock();
  changed_.notify_all();
  return true;
}

void PackedSheetRows::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;
    std::string block = std::move(queue_.front());
    lock.unlock();
    Deflate(block);  // touches only what the writing thread leaves alone until Stop
    lock.lock();
    queue_.pop_front();  // after deflating: Send waits for room, not for the block to be taken
    changed_.notify_all();
  }
}

// igzip's state, its level's working memory and the buffer a block is deflated into, set up
// once for the sheet and used by one thread at a time.
struct PackedSheetRows::Deflater {
  isal_zstream z{};
  std::unique_ptr<uint8_t[]> work;  // ISAL_DEF_LVL1_DEFAULT bytes
  std::unique_ptr<char[]> out;      // kBlockRoom bytes
};

void PackedSheetRows::Deflate(const std::string& block) {
  if (failed_) return;
  Deflater& d = *deflater_;
  try {
    if (d.out == nullptr) {
      d.work = std::make_unique_for_overwrite<uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
      d.out = std::make_unique_for_overwrite<char[]>(kBlockRoom);
    }
    crc_ = crc32_gzip_refl(static_cast<uint32_t>(crc_),
                           reinterpret_cast<const unsigned char*>(block.data()), block.size());
    size_ += block.size();
    // Every block from a fresh state: no match reaches back into the block before, so the
    // blocks join into one stream in any order they were made.
    isal_deflate_init(&d.z);
    d.z.level = 1;
    d.z.level_buf = d.work.get();
    d.z.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    d.z.gzip_flag = IGZIP_DEFLATE;
    d.z.flush = SYNC_FLUSH;
    d.z.end_of_stream = 0;
    d.z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(block.data()));
    d.z.avail_in = static_cast<uint32_t>(block.size());
    d.z.next_out = reinterpret_cast<uint8_t*>(d.out.get());
    d.z.avail_out = static_cast<uint32_t>(kBlockRoom);
    if (isal_deflate(&d.z) != COMP_OK || d.z.avail_in != 0) {
      failed_ = true;
      return;
    }
    deflated_.emplace_back(d.out.get(), kBlockRoom - d.z.avail_out);
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
}

namespace {

// The sheets whose rows were packed, by member name, while a workbook is closed on this
// thread (PackedSheetsInClose); the library packs on the thread that closes.
thread_local const std::map<std::string, const PackedSheetRows*, std::less<>>* tPacked = nullptr;
// The workbook's file while it is closed on this thread, or -1 (PackedSheetsInClose).
thread_local int tWorkbookFd = -1;

// The member being spliced: the library's head and foot of the sheet, gathered as it writes
// them, and the packed rows that go between.
struct Splice {
  zipFile file = nullptr;
  const PackedSheetRows* rows = nullptr;
  std::string xml;
};
thread_local Splice tSplice;

// minizip's own calls, as the library would have made them.
struct Minizip {
  decltype(&zipOpenNewFileInZip4_64) open;
  decltype(&zipWriteInFileInZip) write;
  decltype(&zipCloseFileInZip) close;
  decltype(&zipCloseFileInZipRaw64) closeRaw;
};

#ifdef _WIN32
const Minizip kMinizip{&zipOpenNewFileInZip4_64, &zipWriteInFileInZip, &zipCloseFileInZip,
                       &zipCloseFileInZipRaw64};
const Minizip& Real() {
  return kMinizip;
}
#else
template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
const Minizip& Real() {
  static const Minizip real{
      Next<decltype(Minizip::open)>("zipOpenNewFileInZip4_64"),
      Next<decltype(Minizip::write)>("zipWriteInFileInZip"),
      Next<decltype(Minizip::close)>("zipCloseFileInZip"),
      Next<decltype(Minizip::closeRaw)>("zipCloseFileInZipRaw64"),
  };
  return real;
}
#endif

int WriteAll(zipFile file, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), size_t{1} << 30);
    if (const int rc = Real().write(file, bytes.data(), static_cast<unsigned>(n)); rc != ZIP_OK) {
      return rc;
    }
    bytes.remove_prefix(n);
  }
  return ZIP_OK;
}

// Writes the spliced member: the head through "<sheetData>", the packed rows, and the rest.
int CloseSplice(Splice& s) {
  constexpr std::string_view kEmpty = "<sheetData></sheetData>";
  constexpr size_t kHead = std::string_view("<sheetData>").size();
  const size_t at = s.xml.find(kEmpty);
  if (at == std::string::npos && s.rows->size() > 0) return ZIP_INTERNALERROR;
  const std::string_view xml = s.xml;
  const std::string_view head = at == std::string::npos ? xml : xml.substr(0, at + kHead);
  const std::string_view foot = at == std::string::npos ? "" : xml.substr(at + kHead);
  std::string part;
  if (!DeflatePart(head, false, part)) return ZIP_INTERNALERROR;
  int rc = WriteAll(s.file, part);
  for (const std::string& block : s.rows->deflated()) {
    if (rc == ZIP_OK) rc = WriteAll(s.file, block);
  }
#ifdef __linux__
  // The rows are nearly all of the workbook's bytes: written to the disk while the rest is
  // packed, the file's sync that keeps it took 5 ms at the end of a large dispatch file, and
  // now a tenth of one. A failure shows in that sync.
  if (tWorkbookFd >= 0) ::sync_file_range(tWorkbookFd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  part.clear();
  if (rc == ZIP_OK && !DeflatePart(foot, true, part)) rc = ZIP_INTERNALERROR;
  if (rc == ZIP_OK) rc = WriteAll(s.file, part);
  if (rc != ZIP_OK) return rc;
  const auto crcOf = [](std::string_view b) {
    return crc32(0L, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size()));
  };
  uLong crc = crcOf(head);
  crc = crc32_combine(crc, s.rows->crc(), static_cast<z_off_t>(s.rows->size()));
  crc = crc32_combine(crc, crcOf(foot), static_cast<z_off_t>(foot.size()));
  return Real().closeRaw(s.file, head.size() + s.rows->size() + foot.size(), crc);
}

}  // namespace

PackedSheetsInClose::PackedSheetsInClose(
    const std::map<std::string, const PackedSheetRows*, std::less<>>& sheets, int workbookFd) {
  tPacked = &sheets;
  tWorkbookFd = workbookFd;
  tSplice = Splice{};
}

PackedSheetsInClose::~PackedSheetsInClose() {
  tPacked = nullptr;
  tWorkbookFd = -1;
  tSplice = Splice{};
}

}  // namespace zdr::output_internal

#ifdef _WIN32
#define ZDR_MINIZIP(name) zdr_##name
#else
#define ZDR_MINIZIP(name) name
#endif

using zdr::output_internal::Real;
using zdr::output_internal::tPacked;
using zdr::output_internal::tSplice;

extern "C" int ZDR_MINIZIP(zipOpenNewFileInZip4_64)(
    zipFile file, const char* filename, const zip_fileinfo* zipfi, const void* extrafield_local,
    uInt size_extrafield_local, const void* extrafield_global, uInt size_extrafield_global,
    const char* comment, int method, int level, int raw, int windowBits, int memLevel, int strategy,
    const char* password, uLong crcForCrypting, uLong versionMadeBy, uLong flagBase, int zip64) {
  if (Real().open == nullptr) return ZIP_INTERNALERROR;
  if (method == Z_DEFLATED && level == Z_DEFAULT_COMPRESSION) level = Z_BEST_SPEED;
  const zdr::output_internal::PackedSheetRows* rows = nullptr;
  if (tPacked != nullptr && method == Z_DEFLATED && raw == 0 && password == nullptr &&
      filename != nullptr) {
    if (const auto it = tPacked->find(std::string_view(filename)); it != tPacked->end()) {
      rows = it->second;
    }
  }
  const int rc = Real().open(file, filename, zipfi, extrafield_local, size_extrafield_local,
                             extrafield_global, size_extrafield_global, comment, method, level,
                             rows != nullptr ? 1 : raw, windowBits, memLevel, strategy, password,
                             crcForCrypting, versionMadeBy, flagBase, zip64);
  tSplice = {};
  if (rc == ZIP_OK && rows != nullptr) {
    tSplice.file = file;
    tSplice.rows = rows;
  }
  return rc;
}

extern "C" int ZDR_MINIZIP(zipWriteInFileInZip)(zipFile file, const void* buf, unsigned len) {
  if (tSplice.rows != nullptr && tSplice.file == file) {
    try {
      tSplice.xml.append(static_cast<const char*>(buf), len);
    } catch (const std::bad_alloc&) {
      return ZIP_INTERNALERROR;
    }
    return ZIP_OK;
  }
  return Real().write != nullptr ? Real().write(file, buf, len) : ZIP_INTERNALERROR;
}

extern "C" int ZDR_MINIZIP(zipCloseFileInZip)(zipFile file) {
  if (tSplice.rows != nullptr && tSplice.file == file) {
    const int rc = Real().write != nullptr && Real().closeRaw != nullptr
                       ? zdr::output_internal::CloseSplice(tSplice)
                       : ZIP_INTERNALERROR;
    tSplice = {};
    return rc;
  }
  return Real().close != nullptr ? Real().close(file) : ZIP_INTERNALERROR;
}

#ifndef _WIN32
// zlib's CRC-32, made by ISA-L: the same values in about a tenth of the time. minizip checksums
// every byte it is given, the packed sheets' deflated bytes too (the checksum it then makes is
// replaced by the XML's), on the thread that closes the workbook, after every other thread is
// done: zlib's took about 4 ms of a large dispatch file's last 25. The process's other users of
// zlib get the same values. (On Windows minizip and zlib are linked into the library.)
extern "C" uLong crc32_z(uLong crc, const Bytef* buf, z_size_t len) {
  if (buf == nullptr) return 0;
  return crc32_gzip_refl(static_cast<uint32_t>(crc), buf, len);
}
extern "C" uLong crc32(uLong crc, const Bytef* buf, uInt len) {
  return crc32_z(crc, buf, len);
}
#endif
