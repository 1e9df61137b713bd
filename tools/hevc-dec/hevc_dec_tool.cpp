// Runs a raw HEVC stream (Annex B byte stream) through the decoder's C
// interface as the tile decoder does, one NAL unit at a time on this thread,
// and prints one JSON object per line for every unit the decoder reports,
// every notice and every output picture.
//
//   hevc-dec-tool [--headers-only] [--parse-sei] [--no-hash-check]
//                 [--output PICTURES.yuv [--overwrite]] STREAM.hevc
//   hevc-dec-tool --entropy-only STREAM.hevc
//
// --output writes the output pictures, in output order, to a raw YUV file
// (yuv_file.h); an existing file is replaced only with --overwrite.
// --entropy-only decodes every CTU's syntax through the slice data tasks,
// without reconstruction, and prints per picture what it decoded (see
// entropy_only.h).
//
// Exit status: 0 when the stream went through, 1 for a bad command line, an
// unreadable stream or an output file that cannot be created, 2 when a
// decoder call failed, 3 when writing the output file failed (the file then
// holds the pictures written before the failure, perhaps the start of one
// more).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "entropy_only.h"
#include "hevc_dec.h"
#include "yuv_file.h"

namespace {

using nlohmann::json;

struct ToolOptions {
  bool headersOnly = false;  // parameter sets, SEI and slice headers only
  bool parseSei = false;     // every known SEI message into its record
  bool checkHash = true;     // pictures against their hash SEI
  bool entropyOnly = false;  // CTU syntax through the slice tasks, per picture
  std::string output;        // the pictures as raw YUV, when given
  bool overwrite = false;    // an existing output file may be replaced
  std::string input;
};

std::optional<ToolOptions> parseArguments(int argc, char** argv) {
  ToolOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headers-only") {
      options.headersOnly = true;
    } else if (arg == "--parse-sei") {
      options.parseSei = true;
    } else if (arg == "--no-hash-check") {
      options.checkHash = false;
    } else if (arg == "--entropy-only") {
      options.entropyOnly = true;
    } else if (arg == "--output" && i + 1 < argc && argv[i + 1][0] != '\0' && options.output.empty()) {
      options.output = argv[++i];
    } else if (arg == "--overwrite") {
      options.overwrite = true;
    } else if (arg.rfind("--", 0) == 0 || !options.input.empty()) {
      return std::nullopt;
    } else {
      options.input = arg;
    }
  }
  if (options.input.empty() || (options.overwrite && options.output.empty())) return std::nullopt;
  // Neither run has pictures to write.
  if (!options.output.empty() && (options.headersOnly || options.entropyOnly)) return std::nullopt;
  return options;
}

// The units between start codes; the zero bytes before a start code belong
// to it.
std::vector<std::pair<const uint8_t*, size_t>> splitUnits(const std::vector<uint8_t>& stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i + 3);
  }
  std::vector<std::pair<const uint8_t*, size_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
    while (k + 1 < starts.size() && end > starts[k] && stream[end - 1] == 0) --end;
    units.emplace_back(stream.data() + starts[k], end - starts[k]);
  }
  return units;
}

const char* chromaName(int32_t format) {
  switch (format) {
    case 0: return "4:0:0";
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    default: return "unknown";
  }
}

const char* hashResult(hevc_error_t status) {
  switch (status) {
    case HEVC_OK: return "match";
    case HEVC_PICTURE_HASH_MISMATCH: return "mismatch";
    case HEVC_PICTURE_NO_HASH: return "none";
    case HEVC_PICTURE_HASH_OFF: return "off";
    default: return "error";
  }
}

const char* sliceTypeName(int32_t type) {
  switch (type) {
    case 0: return "B";
    case 1: return "P";
    case 2: return "I";
    default: return "unknown";
  }
}

void print(const json& line) { std::cout << line.dump() << '\n'; }

// What the decoder reports, printed as it comes; every sample and picture
// is given back at once.
struct Run {
  MyHevcDecoder* decoder = nullptr;
  YuvFile* pictures = nullptr;  // where output pictures go, when asked for
  bool writeFailed = false;

  static int32_t onSample(void* ctx, const tz7_MediaSample* sample, tz7_NalInfo info) {
    json line{{"nal", info.nal_unit_type}, {"accessUnitStart", info.access_unit_start != 0}};
    if (info.parsed_valid) {
      switch (info.nal_unit_type) {
        case 33: {
          const tz7_Sps& s = info.parsed.sps;
          line["sps"] = {{"id", s.id},
                         {"width", s.width},
                         {"height", s.height},
                         {"chroma", chromaName(s.chroma_format_idc)},
                         {"bitDepthLuma", s.bit_depth_luma},
                         {"bitDepthChroma", s.bit_depth_chroma},
                         {"ctbSize", 1 << s.log2_ctb}};
          break;
        }
        case 34: line["pps"] = {{"id", info.parsed.pps.id}, {"spsId", info.parsed.pps.sps_id}}; break;
        case 32: line["vps"] = {{"id", info.parsed.vps.id}}; break;
        case 39:
        case 40: {
          json messages = json::array();
          for (const tz7_SeiListNode* n = info.parsed.sei; n != nullptr; n = n->next) {
            messages.push_back({{"type", n->payload_type},
                                {"size", n->payload_size},
                                {"parsed", (n->flags & TZ7_SEI_PARSED) != 0}});
          }
          line["sei"] = messages;
          break;
        }
        default: {
          const SliceHeader& h = info.parsed.slice;
          line["slice"] = {{"type", h.slice_type},
                           {"ppsId", h.pps_id},
                           {"address", h.segment_address},
                           {"pocLsb", h.poc_lsb},
                           {"dependent", (h.flags & TZ7_SLICE_DEPENDENT) != 0}};
          break;
        }
      }
    }
    print(line);
    return hevc_dec_release_sample(static_cast<Run*>(ctx)->decoder, sample);
  }

  // The width and height are the decoded picture's; the conformance window
  // says what the output file keeps of it.
  static int32_t onPicture(void* ctx, const tz7_Picture* p, tz7_RecPictureInfo info) {
    Run& run = *static_cast<Run*>(ctx);
    print({{"picture",
            {{"poc", info.poc},
             {"decodeNumber", info.decode_number},
             {"idr", info.idr != 0},
             {"type", sliceTypeName(info.type)},
             {"codedBytes", info.coded_bytes},
             {"qp", info.qp},
             {"width", p->width},
             {"height", p->height},
             {"window",
              {{"left", info.conf_win_left},
               {"right", info.conf_win_right},
               {"top", info.conf_win_top},
               {"bottom", info.conf_win_bottom}}},
             {"chroma", chromaName(p->chroma_format)},
             {"bitDepth", p->luma_bit_depth},
             {"bitDepthChroma", p->chroma_bit_depth},
             {"status", info.status},
             {"hash", hashResult(info.status)}}}});
    if (run.pictures != nullptr && !run.writeFailed && !run.pictures->append(*p, info)) {
      run.writeFailed = true;
      print({{"error", "write"}, {"text", run.pictures->error()}});
    }
    return hevc_dec_release_picture(run.decoder, p);
  }

  static int32_t onNotify(void*, tz7_Notification n) {
    if (n.kind == TZ7_NOTIFY_MESSAGE) print({{"notice", n.u.message.code}, {"text", n.u.message.text}});
    return 0;
  }
};

// A failed call: printed, and the run ends with status 2.
bool failed(const char* call, hevc_error_t code) {
  if (code >= 0) return false;
  print({{"error", code}, {"call", call}, {"text", hevc_error_text(code)}});
  return true;
}

int decodeStream(const ToolOptions& options, const std::vector<uint8_t>& stream, YuvFile* pictures) {
  HevcDecSettings settings{};
  settings.size = HEVC_DEC_SETTINGS_SIZE;
  hevc_dec_settings_default(&settings);
  hevc_dec_settings_check(&settings);
  settings.mt.disable = 1;
  if (options.headersOnly) settings.flags |= DEC_FLAG_HEADERS_ONLY;
  if (options.parseSei) settings.flags |= DEC_FLAG_PARSE_ALL_SEI;
  if (options.checkHash) settings.flags |= DEC_FLAG_ENABLE_CHECK_PICTURE_HASH;

  Run run;
  run.pictures = pictures;
  HevcDecCallbacks callbacks{};
  hevc_dec_callbacks_default(&callbacks);
  callbacks.picture_output = &Run::onPicture;
  callbacks.sample_sent = &Run::onSample;
  callbacks.notify = &Run::onNotify;
  callbacks.ctx = &run;
  if (const hevc_error_t code = hevc_dec_open(&run.decoder, &settings, &callbacks); code != HEVC_OK) {
    failed("hevc_dec_open", code);
    if (run.decoder != nullptr) hevc_dec_close(run.decoder);
    return 2;
  }
  int status = 0;
  for (const auto& [bytes, size] : splitUnits(stream)) {
    if (run.writeFailed) break;
    tz7_MediaSample* sample = callbacks.sample_alloc(callbacks.ctx, size);
    if (sample == nullptr) {
      failed("sample_alloc", HEVC_ERR_MEMORY);
      status = 2;
      break;
    }
    std::memcpy(sample->data, bytes, size);
    sample->size = size;
    hevc_error_t code;
    // No free picture context: run the queued work and give the unit again.
    while ((code = hevc_dec_put_sample(run.decoder, sample, 0)) == HEVC_WARN_NO_FREE_CONTEXT) {
      if (failed("hevc_dec_process", hevc_dec_process(run.decoder, 0))) break;
      hevc_dec_wait_slot(run.decoder);
    }
    if (failed("hevc_dec_put_sample", code) || failed("hevc_dec_process", hevc_dec_process(run.decoder, 0))) {
      if (code == HEVC_WARN_NO_FREE_CONTEXT) callbacks.sample_free(callbacks.ctx, sample);
      status = 2;
      break;
    }
  }
  if (status == 0 && (failed("hevc_dec_flush", hevc_dec_flush(run.decoder)) ||
                      failed("hevc_dec_process", hevc_dec_process(run.decoder, 0)) ||
                      failed("hevc_dec_wait", hevc_dec_wait(run.decoder)))) {
    status = 2;
  }
  hevc_dec_close(run.decoder);
  return status == 0 && run.writeFailed ? 3 : status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<ToolOptions> options = parseArguments(argc, argv);
  if (!options) {
    std::cerr << "usage: hevc-dec-tool [--headers-only] [--parse-sei] [--no-hash-check]\n"
                 "                     [--output PICTURES.yuv [--overwrite]] STREAM.hevc\n"
                 "       hevc-dec-tool --entropy-only STREAM.hevc\n";
    return 1;
  }
  std::ifstream file(options->input, std::ios::binary);
  if (!file) {
    std::cerr << "hevc-dec-tool: cannot read " << options->input << '\n';
    return 1;
  }
  const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), {}};
  if (options->entropyOnly) return decodeEntropyOnly(splitUnits(stream));
  if (options->output.empty()) return decodeStream(*options, stream, nullptr);
  // Created only once the stream has been read, so that a stream named as
  // its own output with --overwrite is still decoded whole.
  YuvFile pictures;
  if (!pictures.open(options->output, options->overwrite)) {
    std::cerr << "hevc-dec-tool: cannot write " << pictures.error() << '\n';
    return 1;
  }
  const int status = decodeStream(*options, stream, &pictures);
  if (!pictures.close()) {
    print({{"error", "write"}, {"text", pictures.error()}});
    return 3;
  }
  return status;
}
