/*
 * Pins the reply lines and the error values behind them. Errors are built from an errno, a cancel
 * token or a refusal, checked field by field, and in several tests passed on to reply_error to
 * compare the finished JSON. Since whole strings are compared, a renamed key, a changed order or
 * an extra null breaks a test.
 */
#include "engine-protocol/reply.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine-protocol/cancel_token.h"

namespace kestrova {
namespace {

TEST(Reply, SuccessShape) {
  // The value may be an object or a bare true; in both cases it sits under value beside the id.
  EXPECT_EQ(reply_ok(7, Json::object()), R"({"id":7,"ok":true,"value":{}})");
  EXPECT_EQ(reply_ok(1, true), R"({"id":1,"ok":true,"value":true})");
}

TEST(Reply, ErrorObjectLeavesOutWhatIsAbsent) {
  // A missing id is written as null, while missing error fields are left out altogether. The
  // reader of a reply can thus count on the id key being there.
  EXPECT_EQ(reply_error(std::nullopt, engine_error(ErrorKind::init, "not JSON")),
            R"({"error":{"code":"init","message":"not JSON","scope":"engine"},"id":null,"ok":false})");

  // Each optional field is set here, so the line shows each key's spelling. The direction appears
  // as op, and errno_name as errno.
  EngineError full;
  full.message = "the core could not read the image";
  full.errno_name = "EIO";
  full.core_code = "core.Corrupt";
  full.detail = "inputRefused";
  full.scope = ErrorScope::file;
  full.direction = Direction::read;
  full.kind = ErrorKind::corrupt;
  EXPECT_EQ(reply_error(9, full),
            R"({"error":{"code":"corrupt","coreCode":"core.Corrupt","detail":"inputRefused","errno":"EIO",)"
            R"("message":"the core could not read the image","op":"read","scope":"file"},"id":9,"ok":false})");
}

TEST(Reply, EveryKindHasItsName) {
  const std::vector<std::pair<ErrorKind, std::string>> names = {
      {ErrorKind::corrupt, "corrupt"},        {ErrorKind::unsupported, "unsupported"},
      {ErrorKind::too_large, "tooLarge"},     {ErrorKind::permission, "permission"},
      {ErrorKind::io, "io"},                  {ErrorKind::encode_failed, "encodeFailed"},
      {ErrorKind::heic_decode, "heicDecode"}, {ErrorKind::out_of_memory, "outOfMemory"},
      {ErrorKind::init, "init"},              {ErrorKind::cancelled, "cancelled"},
  };
  for (const auto& [kind, name] : names) EXPECT_EQ(error_kind_name(kind), name);
}

TEST(IoError, NamesTheFailureWhateverThePlatformNumbering) {
  struct Case {
    IoFailure failure;
    Direction direction;
    std::string message;
    std::optional<std::string> errno_name;
    ErrorKind kind;
  };
  // Some codes keep their symbolic name, such as ENOENT. Others are reported as E and the number,
  // and those numbers differ between platforms, so the expected text is built from the macro:
  // where EPIPE is 32 it is E32. ECANCELED stays an io error and doesn't become cancelled. A
  // failure without an OS code has no errno name at all.
  const std::vector<Case> cases = {
      {IoFailure::from_errno(ENOENT), Direction::read, "read failed: NotFound", "ENOENT", ErrorKind::io},
      {IoFailure::from_errno(EACCES), Direction::write, "write failed: PermissionDenied", "EACCES", ErrorKind::permission},
      {IoFailure::from_errno(EPERM), Direction::read, "read failed: PermissionDenied", "EPERM", ErrorKind::permission},
      {IoFailure::from_errno(ELOOP), Direction::read, "read failed: FilesystemLoop", "ELOOP", ErrorKind::io},
      {IoFailure::from_errno(EAGAIN), Direction::read, "read failed: WouldBlock", "EAGAIN", ErrorKind::io},
      {IoFailure::from_errno(ECANCELED), Direction::read, "read failed: Uncategorized", "ECANCELED", ErrorKind::io},
      {IoFailure::from_errno(EPIPE), Direction::write, "write failed: BrokenPipe", "E" + std::to_string(EPIPE), ErrorKind::io},
      {IoFailure::from_errno(EDEADLK), Direction::write, "write failed: Deadlock", "E" + std::to_string(EDEADLK), ErrorKind::io},
      {IoFailure::from_errno(ENOTEMPTY), Direction::write, "write failed: DirectoryNotEmpty", "E" + std::to_string(ENOTEMPTY), ErrorKind::io},
      {IoFailure::from_errno(ENOSYS), Direction::read, "read failed: Unsupported", "E" + std::to_string(ENOSYS), ErrorKind::io},
      {IoFailure::from_errno(ERANGE), Direction::read, "read failed: Uncategorized", "E" + std::to_string(ERANGE), ErrorKind::io},
      {IoFailure::without_os_code("WriteZero"), Direction::write, "write failed: WriteZero", std::nullopt, ErrorKind::io},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The kind follows the error alone: EACCES and EPERM give permission for a write and a read
    // alike. The direction changes just the first word of the message and the direction field.
    const EngineError e = io_error_to_engine_error(c.failure, c.direction);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.errno_name, c.errno_name);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.scope, ErrorScope::file);
    EXPECT_EQ(e.direction, c.direction);
    // Detail and core code stay empty at this stage; a caller that knows more adds the detail
    // afterwards through with_detail.
    EXPECT_FALSE(e.detail);
    EXPECT_FALSE(e.core_code);
  }
  EXPECT_EQ(reply_error(3, io_error_to_engine_error(IoFailure::from_errno(ENOENT), Direction::read)),
            R"({"error":{"code":"io","errno":"ENOENT","message":"read failed: NotFound","op":"read","scope":"file"},"id":3,"ok":false})");
}

TEST(ErrorBuilders, CancelledRefusedAndDetail) {
  CancelToken token;
  // No error means go on. Once the token is set, the same call returns the cancelled error, so a
  // caller can hand the result straight back.
  EXPECT_EQ(check_cancelled(token), std::nullopt);
  token.set();
  EXPECT_EQ(check_cancelled(token), engine_error(ErrorKind::cancelled, "cancelled"));

  EXPECT_EQ(reply_error(4, output_refused("symbolic link")),
            R"({"error":{"code":"permission","detail":"outputRefused","message":"output refused: symbolic link",)"
            R"("op":"write","scope":"file"},"id":4,"ok":false})");

  // Adding a detail must not lose what the errno gave, so the name EIO is checked again
  // afterwards.
  const EngineError e = with_detail(io_error_to_engine_error(IoFailure::from_errno(EIO), Direction::read), "typeChanged");
  EXPECT_EQ(e.detail, "typeChanged");
  EXPECT_EQ(e.errno_name, "EIO");
}

TEST(Capabilities, WritesTheRecordUnderItsProtocolNames) {
  // The values are given by position, so two swapped neighbours of the same type would still
  // compile. The two flags differ for that reason: true must come out as preservesMetadataExactly
  // and false as cancellableMidFile. The whole number 512 is written as 512.0.
  Capabilities caps{"kestrova-core", "3.18", {"jpeg", "heic"}, 512, 12.5, true, false,
                    {ResizeFit::long_side, ResizeFit::short_side, ResizeFit::width, ResizeFit::height, ResizeFit::both}};
  EXPECT_EQ(to_json_text(capabilities_json(caps)),
            R"({"bytesPerPixelEstimate":12.5,"cancellableMidFile":false,"id":"kestrova-core",)"
            R"("imageInputs":["jpeg","heic"],"maxMegapixels":512.0,"preservesMetadataExactly":true,)"
            R"("resizeFits":["long","short","width","height","both"],"version":"3.18"})");
}

}  // namespace
}  // namespace kestrova
