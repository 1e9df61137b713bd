// kestrova-engine-test: the real engine process over a scripted backend, so
// the process tests can drive slow, stuck, failing and crashing jobs. The
// last component of a request's path picks the behaviour.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine-libqz/core_backend.h"
#include "kestrova-engine/engine_main.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Searching backwards from position 0 can match only at the start.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Parsing stops at the first non-digit, so "sleep-200.jpg" gives 200; a name without digits after
// the prefix makes stoi throw.
int number_after(const std::string& name, std::string_view prefix) { return std::stoi(name.substr(prefix.size())); }

// Waits up to ms milliseconds, stopping early when the job is cancelled.
std::optional<EngineError> cancellable_wait(int ms, const CancelToken& token) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (auto cancelled = check_cancelled(token)) return cancelled;
    std::this_thread::sleep_for(5ms);
  }
  // Catches a cancel that came during the last sleep, and is the only check when the loop never
  // ran.
  return check_cancelled(token);
}

// Keeps no state between calls but the version, so what a job does follows from its path, its
// request and the files on disk.
class ScriptedBackend final : public CoreBackend {
 public:
  explicit ScriptedBackend(std::string version) : version_(std::move(version)) {}

  std::string_view name() const override { return "kestrova-core"; }
  std::optional<std::string> version() const override { return version_; }
  Capabilities capabilities() const override {
    return {"kestrova-core", version_, {"jpeg", "heic"}, 512.0, 12.5, true, false,
            {ResizeFit::long_side, ResizeFit::short_side, ResizeFit::width, ResizeFit::height, ResizeFit::both}};
  }

  Expected<ProbeInfo> probe(const std::string& path, const JobContext& job) override {
    const std::string name = name_of(path);
    // A sleeping job answers a cancel within about 5 ms, while a stuck one never looks at its
    // token and holds its thread for the full time.
    if (starts_with(name, "sleep-")) {
      if (auto cancelled = cancellable_wait(number_after(name, "sleep-"), *job.token)) return *cancelled;
    } else if (starts_with(name, "stuck-")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(number_after(name, "stuck-")));
    } else if (name == "missing") {
      // The error is built from ENOENT directly, so the outcome does not depend on whether the
      // file exists.
      return io_error_to_engine_error(IoFailure::from_errno(ENOENT), Direction::read);
    } else if (name == "panic") {
      // Thrown rather than returned, so it leaves probe as an exception and not as an EngineError.
      throw std::runtime_error("scripted crash");
    }
    // Names without a script get this fixed answer, whatever the file holds; 4000 x 3000 pixels
    // are the 12 megapixels given.
    ProbeInfo info;
    info.format = ProbeFormat::jpeg;
    info.width = 4000;
    info.height = 3000;
    info.megapixels = 12.0;
    info.bytes = 1234;
    info.chroma_subsampling = "4:2:0";
    info.color_space = "srgb";
    info.progressive = false;
    info.memory_estimate_bytes = 180000000;
    return info;
  }

  Expected<OptimizeOutcome> optimize(const OptimizeRequest& req, const FileTarget& input,
                                     const JobContext& job) override {
    const std::string name = name_of(input.path);
    struct stat in {};
    ::stat(input.path.c_str(), &in);
    // Returns before the output is opened, so a skipped job leaves no temporary file.
    if (name == "skip") return OptimizeOutcome{Skipped{SkipReason::already_optimized, static_cast<std::uint64_t>(in.st_size)}};

    // O_EXCL makes an existing output an error and O_NOFOLLOW refuses a symbolic link as the last
    // component, so the job writes only to a file it has created itself.
    const int fd = ::open(req.temp_output.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return io_error_to_engine_error(IoFailure::from_errno(errno), Direction::write);
    const char body[] = "optimized";
    // The size less one leaves out the terminating null, so the file gets 9 bytes, the count
    // reported in done.bytes.
    [[maybe_unused]] ssize_t n = ::write(fd, body, sizeof body - 1);
    struct stat out {};
    ::fstat(fd, &out);
    ::close(fd);

    // The output is already written and closed here; the 5 s limit ends the job even if no cancel
    // comes.
    if (starts_with(name, "wait-cancel")) {
      // Finishes although cancelled: the cancel arrives after delivery.
      const auto until = std::chrono::steady_clock::now() + 5s;
      while (!job.token->is_set() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    }
    Optimized done;
    done.detail = "core Best";
    done.bytes = sizeof body - 1;
    done.source_bytes = static_cast<std::uint64_t>(in.st_size);
    done.width = 640;
    done.height = 480;
    // Device and inode come from the open descriptor, so they name the file written here even if
    // the path is replaced later.
    done.delivered = DeliveredFile{out.st_dev, out.st_ino};
    return OptimizeOutcome{done};
  }

  Expected<bool> verify(const std::string& path, const JobContext&) override {
    // The old file still exists when its replacement is created, so the path ends up with another
    // inode than the one optimize reported.
    if (name_of(path).find("swap") != std::string::npos) {
      // Another writer replaces the file while it is being checked.
      const std::string other = path + ".new";
      const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::close(fd);
      ::rename(other.c_str(), path.c_str());
    }
    // A failed check is a false value, not an error.
    return name_of(path).find("bad") == std::string::npos;
  }

  Expected<PreviewResult> preview(const std::string&, std::uint32_t max_edge, const FileTarget&,
                                  const JobContext&) override {
    // Integer arithmetic for a 4:3 picture: a max_edge of 640 gives 640 x 480. No preview file is
    // written.
    return PreviewResult{100, max_edge, max_edge * 3 / 4};
  }

 private:
  std::string version_;
};

std::shared_ptr<CoreBackend> make_scripted_backend(std::string version) {
  return std::make_shared<ScriptedBackend>(std::move(version));
}

}  // namespace
}  // namespace kestrova

int main(int argc, char** argv) { kestrova::engine_main(argc, argv, kestrova::make_scripted_backend); }
