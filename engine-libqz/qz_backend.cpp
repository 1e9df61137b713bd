// The backend over the compression core.
#include "engine-libqz/core_backend.h"
#include "engine-libqz/core_calls.h"
#include "engine-libqz/optimize.h"
#include "engine-libqz/preview.h"
#include "engine-libqz/probe_verify.h"
#include "engine-watermark/mark_cache.h"
#include "qzx.h"

namespace kestrova {
namespace {

constexpr std::string_view kBackendName = "kestrova-core";

// One core_ and one mark_cache_ serve every request made to an instance, so a core poisoned during
// one job stays poisoned for the later ones.
class QzBackend final : public CoreBackend {
 public:
  explicit QzBackend(std::string version_text) : version_text_(std::move(version_text)) {}
  // The body of a destructor runs before the members are destroyed, so the core is stopped while
  // core_ and mark_cache_ still exist.
  ~QzBackend() override { qzx_stop(); }

  std::string_view name() const override { return kBackendName; }
  std::optional<std::string> version() const override { return version_text_; }

  Capabilities capabilities() const override {
    // The values are positional and must follow the order Capabilities expects. The fits listed
    // are the five that the resize plan has a case for.
    return Capabilities{
        std::string(kBackendName),
        version_text_,
        {"jpeg", "heic"},
        512.0,
        12.5,
        true,
        false,
        {ResizeFit::long_side, ResizeFit::short_side, ResizeFit::width, ResizeFit::height, ResizeFit::both},
    };
  }

  Expected<ProbeInfo> probe(const std::string& path, const JobContext& job) override {
    return probe_file(core_, path, *job.token);
  }

  Expected<OptimizeOutcome> optimize(const OptimizeRequest& request, const FileTarget& input,
                                     const JobContext& job) override {
    return optimize_file(core_, mark_cache_, request, input, job);
  }

  // The job context is ignored, so its token cannot cancel a verification.
  Expected<bool> verify(const std::string& path, const JobContext&) override { return verify_file(core_, path); }

  // Only the path of the output target is passed on; the image tool is left at its default, as it
  // is in probe.
  Expected<PreviewResult> preview(const std::string& input, std::uint32_t max_edge, const FileTarget& output,
                                  const JobContext& job) override {
    return preview_file(core_, input, max_edge, output.path, job);
  }

 private:
  std::string version_text_;
  CoreCalls core_;
  MarkCache mark_cache_;
};

}  // namespace

std::shared_ptr<CoreBackend> make_qz_backend(std::string version_text) {
  return std::make_shared<QzBackend>(std::move(version_text));
}

}  // namespace kestrova
