/*
 * Shared helpers for the importers: panel text turned from UTF-8 into Windows-1255 with failures
 * raised as ImportError, numbers and dates read from host fields and records, codes compared by
 * code point, and a two-stage write pipeline. ImportPipeline runs the conversion callback on a
 * second thread that fills RowBatch objects and passes them through the full_ and free_ queues
 * under mutex_, while the calling thread writes each batch to its tables and reports progress.
 * When the thread cannot start, conversion and writing both run on the caller. Every table must be
 * added before Run, which gives each batch one block per added table. LedgerFilter and
 * JournalRange read their bounds from a Panel, and TransactWriter adds one account-key row per
 * distinct key of a transaction.
 */
#include "import/importcommon.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include "engine/jetsql.h"
#include "hosttext/codepage.h"
#include "hosttext/hosttext.h"
#include "platform/platform.h"

namespace zdr::importing {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the number at the start of `s` (no leading spaces): sign, digits, point, digits,
// exponent. 0 when there is no digit.
size_t NumberLength(std::string_view s) {
  // Digits before and after the point both count, so "5." and ".5" are numbers but "." and "-"
  // give 0; "-1.5e3x" gives 6.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < s.size() && IsDigit(s[j])) ++j, ++expDigits;
    // An exponent is taken only with at least one digit, so "2e+" has length 1.
    if (expDigits > 0) i = j;
  }
  return i;
}

std::string_view SkipLeadingSpaces(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

double ParseNumber(std::string_view s, size_t len) {
  std::string copy(s.substr(0, len));  // strtod needs a terminated string; numbers are short
  return std::strtod(copy.c_str(), nullptr);
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

}  // namespace

std::string PanelText(std::string_view utf8) {
  try {
    return Utf8ToWin1255(utf8);
  } catch (const CodePageError&) {
    throw ImportError("הטקסט " + Quoted(utf8) + " מכיל תו שאינו קיים בקוד העברי של המערכת");
  }
}

// The whole trimmed text must be one number: " 12 " passes, "12a" and the all-space text do not.
bool IsNumericText(std::string_view s) {
  s = TrimSpaces(s);
  if (s.empty()) return false;
  return NumberLength(s) == s.size();
}

// Text after the number is ignored and no number gives 0: " 12x" gives 12, "abc" gives 0.
double NumberAtStart(std::string_view s) {
  s = SkipLeadingSpaces(s);
  size_t len = NumberLength(s);
  return len == 0 ? 0.0 : ParseNumber(s, len);
}

int32_t LongAtStart(std::string_view s, std::string_view what) {
  double v = NumberAtStart(s);
  // Round half to even, as the host's conversion to a whole number does.
  double r = std::nearbyint(v);
  // Written as a negated range test so that an infinite value, such as strtod gives for "1e999",
  // also throws.
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) {
    throw ImportError(std::string(what) + ": המספר " + Quoted(s) + " גדול מדי");
  }
  return static_cast<int32_t>(r);
}

// A text HostIntValue rejects and a value outside lo..hi give the same message, which names the
// range.
int64_t PanelWholeNumber(std::string_view utf8, int64_t lo, int64_t hi, std::string_view what) {
  int64_t v = 0;
  try {
    v = HostIntValue(utf8);
  } catch (const std::exception&) {
    throw ImportError(std::string(what) + ": " + Quoted(utf8) + " אינו מספר שלם בין " +
                      std::to_string(lo) + " ל-" + std::to_string(hi));
  }
  if (v < lo || v > hi) {
    throw ImportError(std::string(what) + ": " + Quoted(utf8) + " אינו מספר שלם בין " +
                      std::to_string(lo) + " ל-" + std::to_string(hi));
  }
  return v;
}

// Differing bytes are ordered by their Unicode code points, not by byte value; bytes mapping to
// one code point count as equal, and a prefix sorts before the longer code.
int CompareCodes(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    char32_t ca = Win1255ToCodePoint(static_cast<unsigned char>(a[i]));
    char32_t cb = Win1255ToCodePoint(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// A record shorter than the file's record length, such as a cut-off last record, is reported as a
// damaged file.
std::string_view RecordOf(const HostRecordFile& file, int64_t n) {
  std::string_view rec = file.Record(n);
  if (rec.size() != file.RecordLength()) {
    throw ImportError("הקובץ " + Utf8Path(file.Path().filename()) + " פגום: רשומה " +
                      std::to_string(n) + " אינה שלמה");
  }
  return rec;
}

Date DateAt(std::string_view rec, size_t offset) {
  return HostDateFromBytes(ByteOf(rec, offset), ByteOf(rec, offset + 1), ByteOf(rec, offset + 2));
}

// Only a duplicate-key error is swallowed, so a row whose key already exists is dropped silently;
// every other engine error propagates.
void UpdatePassingDuplicates(db::TableRecordset& rs) {
  try {
    rs.Update();
  } catch (const db::EngineError& e) {
    if (!IsDuplicateKey(e)) throw;
  }
}

// utf8_ is cleared and refilled on each call, so its capacity is reused from field to field.
void RowTarget::SetWin1255(int field, std::string_view win1255) {
  utf8_.clear();
  AppendWin1255AsUtf8(win1255, utf8_);
  Block().SetText(field, utf8_);
}

ImportPipeline::ImportPipeline(ProgressReporter& progress) : progress_(progress) {}

ImportPipeline::~ImportPipeline() = default;

// The table's index is its position in tables_, kept as a uint8_t; the target is owned through a
// unique_ptr, so the returned reference stays valid as more tables are added.
RowTarget& ImportPipeline::Add(db::TableRecordset& rs) {
  tables_.push_back(&rs);
  targets_.push_back(std::unique_ptr<RowTarget>(
      new RowTarget(*this, rs, static_cast<uint8_t>(tables_.size() - 1))));
  return *targets_.back();
}

// Runs are appended in order, each taking the next run.rows rows of its table's block, with
// written_ counting what each table has used; a progress point recorded at runs = 2 is reported
// only after runs 0 and 1 are written.
void ImportPipeline::Write(RowBatch& batch) {
  size_t point = 0;
  auto reach = [&](size_t runs) {
    for (; point < batch.progress_.size() && batch.progress_[point].runs <= runs; ++point) {
      progress_.Update(batch.progress_[point].done);
    }
  };
  std::vector<size_t>& written = written_;
  written.assign(tables_.size(), 0);
  for (size_t i = 0; i < batch.runs_.size(); ++i) {
    reach(i);
    const RowBatch::Run& run = batch.runs_[i];
    size_t& from = written[run.table];
    tables_[run.table]->Append(batch.blocks_[run.table], from, from + run.rows);
    from += run.rows;
  }
  reach(batch.runs_.size());
}

void ImportPipeline::HandOver(bool last) {
  current_->last_ = last;
  if (!threaded_) {
    // One thread: write the batch at once and fill it again.
    Write(*current_);
    // The failure is rethrown only after the batch is written, so rows converted before the error
    // still reach the tables.
    if (current_->failure_) std::rethrow_exception(current_->failure_);
    current_->Clear();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  full_.push_back(current_);
  changed_.notify_all();
  if (last) return;
  // The converter waits here while every batch is full or being written, which bounds the rows
  // held in memory; stop_ turns the wait into Stopped.
  changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
  if (stop_) throw Stopped{};
  current_ = free_.front();
  free_.pop_front();
  current_->Clear();
}

void ImportPipeline::Run(const std::function<void()>& convert) {
  // Every batch gets fresh blocks for the current tables; batch 0 starts as the converter's, the
  // rest start free.
  for (RowBatch& b : batches_) {
    b.blocks_.clear();
    for (db::TableRecordset* rs : tables_) b.blocks_.push_back(rs->NewBlock());
    b.Clear();
  }
  current_ = &batches_[0];
  full_.clear();
  free_.clear();
  for (size_t i = 1; i < kBatches; ++i) free_.push_back(&batches_[i]);
  stop_ = false;

  // Stopped means the writer has given up and is joining, so no batch is handed over; any other
  // exception rides on the current batch, handed over as the last one.
  auto converting = [this, &convert] {
    // The thread's conversion state lives here and goes before the thread ends.
    const ConversionScratch scratch;
    try {
      convert();
    } catch (const Stopped&) {
      return;
    } catch (...) {
      current_->failure_ = std::current_exception();
    }
    HandOver(true);
  };

  std::thread thread;
  // Set before the thread starts, because the thread may reach HandOver, which reads threaded_, at
  // once.
  threaded_ = true;
  try {
    thread = std::thread(converting);
  } catch (const std::system_error&) {
    threaded_ = false;
  }
  if (!threaded_) {
    try {
      convert();
    } catch (...) {
      current_->failure_ = std::current_exception();
    }
    // Without a thread this writes the final batch and rethrows any conversion failure.
    HandOver(true);
    return;
  }

  for (;;) {
    RowBatch* batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !full_.empty(); });
      batch = full_.front();
      full_.pop_front();
    }
    try {
      Write(*batch);
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting stop_ under the lock and notifying makes a converter waiting in HandOver throw
        // Stopped; joining before the rethrow keeps the thread from outliving Run.
        stop_ = true;
      }
      changed_.notify_all();
      thread.join();
      throw;
    }
    // Only after the thread is joined is a conversion failure carried on the last batch rethrown
    // here.
    if (batch->last_) {
      thread.join();
      if (batch->failure_) std::rethrow_exception(batch->failure_);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(batch);
    }
    changed_.notify_all();
  }
}

LedgerFilter::LedgerFilter(const Panel& panel) {
  if (Panel::On(panel.chkTransType) && !panel.txtTransType.empty()) {
    pattern_ = panel.txtTransType;
    // A pattern of stars alone matches every type: no need to convert each one to test it.
    hasPattern_ = pattern_.find_first_not_of('*') != std::string::npos;
  }
  // A bound exists only when its box is on and its text is not empty; a date ParseHostDate cannot
  // read throws from the constructor.
  auto date = [](int box, const std::string& text) -> std::optional<Date> {
    if (!Panel::On(box) || text.empty()) return std::nullopt;
    return ParseHostDate(PanelText(text));
  };
  from_ = date(panel.chkTransDates, panel.txtFromTransDate);
  to_ = date(panel.chkTransDates, panel.txtToTransDate);
  valueFrom_ = date(panel.chkTransVDate, panel.txtFromTransVDate);
  valueTo_ = date(panel.chkTransVDate, panel.txtToTransVDate);
}

bool LedgerFilter::Pass(std::string_view typeField, Date date, Date valueDate) {
  if (hasPattern_) {
    ConvertSpaced(TrimSpaces(typeField), spaced_);
    typeUtf8_.clear();
    AppendWin1255AsUtf8(spaced_, typeUtf8_);
    // The spaced conversion ends a type of Latin letters or digits with a space; a pattern
    // typed as the type reads on screen ("AB", "#") must still match it.
    if (!db::JetLike(pattern_, typeUtf8_, true) &&
        !db::JetLike(pattern_, TrimSpaces(typeUtf8_), true)) {
      return false;
    }
  }
  // Each bound is inclusive: a date equal to from_ or to_ passes.
  if (from_ && date < *from_) return false;
  if (to_ && date > *to_) return false;
  if (valueFrom_ && valueDate < *valueFrom_) return false;
  if (valueTo_ && valueDate > *valueTo_) return false;
  return true;
}

JournalRange JournalRange::FromPanel(const Panel& panel) {
  JournalRange r;
  // With the journal box off both ends stay unset, and an empty text leaves its end unset.
  if (!Panel::On(panel.ChkJournal)) return r;
  if (!panel.txtFromJournal.empty()) {
    r.from =
        static_cast<int16_t>(PanelWholeNumber(panel.txtFromJournal, INT16_MIN, INT16_MAX, "ממנה"));
  }
  if (!panel.txtToJournal.empty()) {
    r.to =
        static_cast<int16_t>(PanelWholeNumber(panel.txtToJournal, INT16_MIN, INT16_MAX, "עד מנה"));
  }
  return r;
}

TransactWriter::TransactWriter(RowTarget& rs, bool asIs)
    : rs_(rs),
      fileId_(rs.FieldIndex("FileID")),
      transId_(rs.FieldIndex("TransID")),
      key_(rs, "AccountKey"),
      asIs_(asIs) {}

// Keys are remembered only for consecutive calls with the same fileId and transId; a change of
// either clears the list.
void TransactWriter::Add(int32_t fileId, int32_t transId, std::string_view keyField) {
  // As-is, this is the key reversed with its brackets mirrored, trimmed.
  ConvertForDisplay(keyField, asIs_, converted_);
  std::string_view trimmed = TrimSpaces(converted_);
  // A blank key adds no row.
  if (trimmed.empty()) return;
  if (fileId != lastFileId_ || transId != lastTransId_) {
    lastFileId_ = fileId;
    lastTransId_ = transId;
    offered_ = 0;
  }
  for (size_t k = 0; k < offered_; ++k) {
    if (offeredKeys_[k] == trimmed) return;
  }
  // Past kKeysPerTransaction keys a new key is still written but not remembered; a later repeat of
  // it then rests on UpdatePassingDuplicates.
  if (offered_ < kKeysPerTransaction) offeredKeys_[offered_++].assign(trimmed);
  rs_.AddNew();
  rs_.SetInt(fileId_, fileId);
  rs_.SetInt(transId_, transId);
  key_.Set(rs_, trimmed);
  rs_.UpdatePassingDuplicates();
}

}  // namespace zdr::importing
