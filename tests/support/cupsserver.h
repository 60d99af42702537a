// A print server of the tests' own: cupsd on a free port of 127.0.0.1 with a private
// configuration, spool, temporary and log folders, and PDF printer queues (the PPD of
// printer-driver-cups-pdf) whose device is a file, so that what the printer would get can be
// measured. Clients find it through CUPS_SERVER, set while the server lives.
//
// Runs as root (cupsd then runs the filters as user lp, which is why its folders are open
// to everyone) and as a normal user (cupsd then runs everything as that user).
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratchtemp.h"

namespace zdr::test {

inline constexpr const char* kCupsd = "/usr/sbin/cupsd";
inline constexpr const char* kPdfPrinterPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

class CupsServer {
 public:
  // Starts cupsd with one queue per name of `queues`, the first the default. failure() says
  // why when it did not start.
  explicit CupsServer(const std::vector<std::string>& queues = {"zdrtest"}) : queues_(queues) {
    Start();
    if (failure_.empty()) env_.emplace("CUPS_SERVER", address().c_str());
  }
  ~CupsServer() {
    env_.reset();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) Sleep(50);
      if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // Empty when the server runs.
  const std::string& failure() const { return failure_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The file queue `queue` prints into.
  std::filesystem::path Output(const std::string& queue) const { return dir_ / "out" / queue; }

  // Waits until job `job` has ended; true when it completed (not aborted or cancelled).
  bool WaitForJob(int job, int seconds = 120) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& [id, state] : Jobs())
        if (id == job && state >= IPP_JSTATE_CANCELED) return state == IPP_JSTATE_COMPLETED;
      Sleep(100);
    }
    return false;
  }

  // The jobs the server holds, of every state.
  int JobCount() const { return static_cast<int>(Jobs().size()); }

  // The server's error log, for a failure's message.
  std::string Log() const {
    std::ifstream in(dir_ / "log" / "error_log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Each job the server holds, of every state: its id and state.
  std::vector<std::pair<int, ipp_jstate_t>> Jobs() const {
    cupsSetServer(nullptr);  // this server, also after another one
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::pair<int, ipp_jstate_t>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(jobs[i].id, jobs[i].state);
    cupsFreeJobs(n, jobs);
    return out;
  }

  // A port nobody listens on at this moment.
  static int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
  }

  bool Listening() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return up;
  }

  void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
    ::chmod(file.c_str(), 0644);
  }

  void Start() {
    namespace fs = std::filesystem;
    if (!fs::exists(kCupsd) || !fs::exists(kPdfPrinterPpd)) {
      failure_ = std::string("cupsd or the PDF printer's PPD is missing (") + kCupsd + ", " +
                 kPdfPrinterPpd + "): scripts/install-deps.sh installs them";
      return;
    }
    std::string pattern = "/tmp/zdr_cups_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      failure_ = "no folder for the print server";
      return;
    }
    dir_ = pattern;
    // Open to everyone: run by root, cupsd hands the jobs to filters running as lp.
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd", "out"}) {
      fs::create_directories(dir_ / sub);
      ::chmod((dir_ / sub).c_str(), 0777);
    }
    port_ = FreePort();
    Write(dir_ / "cupsd.conf",
          "Listen 127.0.0.1:" + std::to_string(port_) +
              "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
              "  </Limit>\n</Policy>\n");
    const std::string d = dir_.string();
    Write(dir_ / "cups-files.conf",
          "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nTempDir " + d + "/tmp\nCacheDir " +
              d + "/cache\nStateDir " + d + "/state\nErrorLog " + d + "/log/error_log\nAccessLog " +
              d + "/log/access_log\nPageLog " + d + "/log/page_log\nFileDevice Yes\nUser lp\n");
    std::string printers;
    for (size_t i = 0; i < queues_.size(); ++i) {
      const std::string& q = queues_[i];
      fs::copy_file(kPdfPrinterPpd, dir_ / "ppd" / (q + ".ppd"));
      ::chmod((dir_ / "ppd" / (q + ".ppd")).c_str(), 0644);
      printers += std::string(i == 0 ? "<DefaultPrinter " : "<Printer ") + q + ">\nInfo " + q +
                  "\nDeviceURI file://" + Output(q).string() + "\nState Idle\nAccepting Yes\n" +
                  (i == 0 ? "</DefaultPrinter>\n" : "</Printer>\n");
    }
    Write(dir_ / "printers.conf", printers);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the tests
      const std::string out = (dir_ / "log" / "cupsd.out").string();
      std::freopen(out.c_str(), "w", stdout);
      std::freopen(out.c_str(), "a", stderr);
      const std::string conf = (dir_ / "cupsd.conf").string();
      const std::string files = (dir_ / "cups-files.conf").string();
      ::execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 300 && !Listening(); ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = -1;
        failure_ = "cupsd ended at start: " + Log();
        return;
      }
      Sleep(50);
    }
    if (!Listening()) failure_ = "cupsd does not answer on " + address() + ": " + Log();
  }

  std::vector<std::string> queues_;
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string failure_;
  std::optional<ScopedEnv> env_;
};

}  // namespace zdr::test
