// The backend over the compression core.
#include "engine-libqz/core_backend.h"

#include "qzx.h"

namespace kestrova {
namespace {

constexpr std::string_view kBackendName = "kestrova-core";

class QzBackend final : public CoreBackend {
 public:
  explicit QzBackend(std::string version_text) : version_text_(std::move(version_text)) {}
  ~QzBackend() override { qzx_stop(); }

  std::string_view name() const override { return kBackendName; }
  std::optional<std::string> version() const override { return version_text_; }

  Capabilities capabilities() const override {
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

  // The image operations come with the JPEG pipeline; until then each one
  // answers plainly that it cannot run.
  Expected<ProbeInfo> probe(const std::string&, const JobContext&) override { return unavailable("probe"); }
  Expected<OptimizeOutcome> optimize(const OptimizeRequest&, const FileTarget&, const JobContext&) override {
    return unavailable("optimize");
  }
  Expected<bool> verify(const std::string&, const JobContext&) override { return unavailable("verify"); }
  Expected<PreviewResult> preview(const std::string&, std::uint32_t, const FileTarget&, const JobContext&) override {
    return unavailable("preview");
  }

 private:
  static EngineError unavailable(std::string_view op) {
    return engine_error(ErrorKind::unsupported, std::string(op) + " is not available in this build");
  }

  std::string version_text_;
};

}  // namespace

std::shared_ptr<CoreBackend> make_qz_backend(std::string version_text) {
  return std::make_shared<QzBackend>(std::move(version_text));
}

}  // namespace kestrova
