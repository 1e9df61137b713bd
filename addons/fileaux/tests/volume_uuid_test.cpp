// Volume UUIDs through every source a Linux desktop may have to use: the
// kernel's ioctl, and without it the block device under the file system as
// blkid sees it. blkid and findmnt are the oracles.
#include "addons/fileaux/volume_uuid.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "addons/fileaux/block_device_uuid.h"
#include "addons/fileaux/mount_table.h"
#include "addons/fileaux/path_descriptor.h"
#include "addons/fileaux/tests/child_process.h"
#include "addons/fileaux/tests/run_command.h"
#include "addons/fileaux/tests/temp_folder.h"

namespace kestrova::fileaux {
namespace {

// Each test that loops over these two runs the same path twice. They differ only in ask_kernel,
// which failure messages print to tell the runs apart.
constexpr VolumeUuidSources kWithKernel{};
constexpr VolumeUuidSources kDeviceOnly{.ask_kernel = false};

// Strips whitespace from the end only, such as the newline that command output ends with. The cast
// matters because isspace is undefined for a negative char.
std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// The tools' UUIDs are raised to capitals before comparing, since format_volume_uuid writes
// capitals. Taking unsigned char keeps toupper within its defined range.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

TEST(MountTable, ParsesTheKernelsLines) {
  struct Case {
    const char* line;
    std::optional<MountEntry> entry;
  };
  // The third field is the device as major:minor, the fifth the mount point, and the type and
  // source follow the lone hyphen. The kernel writes awkward characters as octal escapes, so \040
  // must come back as a space and \134x as a backslash followed by x.
  const Case cases[] = {
      {"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw", MountEntry{27, makedev(254, 0), "/", "ext4", "/dev/vda"}},
      // Optional fields before the separator; a btrfs subvolume's anonymous device.
      {"36 27 0:33 /@home /home rw shared:1 master:2 - btrfs /dev/sda2 rw,subvol=/@home",
       MountEntry{36, makedev(0, 33), "/home", "btrfs", "/dev/sda2"}},
      {"40 27 0:45 / /media/My\\040Photos\\134x rw - vfat /dev/mapper/vg-photos rw",
       MountEntry{40, makedev(0, 45), "/media/My Photos\\x", "vfat", "/dev/mapper/vg-photos"}},
      {"41 27 0:46 / /run/user rw - tmpfs tmpfs rw", MountEntry{41, makedev(0, 46), "/run/user", "tmpfs", "tmpfs"}},
      {"", std::nullopt},
      {"27 1 254:0 / / rw,relatime ext4 /dev/vda rw", std::nullopt},  // no separator
      {"27 1 254 / / rw - ext4 /dev/vda rw", std::nullopt},
      {"x 1 254:0 / / rw - ext4 /dev/vda rw", std::nullopt},
      {"27 1 254:0 / / rw - ext4", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<MountEntry> entry = parse_mount_line(c.line);
    // Presence is compared first and ends the test on a mismatch, so both optionals hold a value
    // wherever they are dereferenced below.
    ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.line;
    if (!entry) continue;
    EXPECT_EQ(entry->mount_id, c.entry->mount_id) << c.line;
    EXPECT_EQ(entry->device, c.entry->device) << c.line;
    EXPECT_EQ(entry->mount_point, c.entry->mount_point) << c.line;
    EXPECT_EQ(entry->fs_type, c.entry->fs_type) << c.line;
    EXPECT_EQ(entry->source, c.entry->source) << c.line;
  }
}

TEST(UuidText, OnlyTheSixteenByteFormIsTaken) {
  const auto bytes = parse_uuid_text("0f1E2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(format_volume_uuid(*bytes), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  // In order: empty, a short volume serial, no hyphens, a letter beyond f, a plus where a hyphen
  // belongs, and one digit too many.
  for (const char* text : {"", "1234-ABCD", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg",
                           "0f1e2d3c-4b5a-6978-8796+a5b4c3d2e1f0", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f00"})
    EXPECT_FALSE(parse_uuid_text(text)) << text;
}

TEST(UdevRecord, TheFileSystemUuidLineAnswers) {
  // The ID_FS_UUID_ENC line comes first on purpose: matching the key without its equals sign would
  // answer enc instead of abc.
  EXPECT_EQ(udev_fs_uuid("S:disk/by-uuid/x\nE:ID_FS_UUID_ENC=enc\nE:ID_FS_UUID=abc\nE:ID_FS_TYPE=ext4\n"), "abc");
  // A key with nothing after it counts as no UUID, not as an empty one.
  EXPECT_EQ(udev_fs_uuid("E:ID_FS_UUID="), std::nullopt);
  EXPECT_EQ(udev_fs_uuid("E:ID_FS_TYPE=ext4\n"), std::nullopt);
}

TEST(VolumeUuid, TheRootFileSystemAnswersWhatFindmntReports) {
  // Where findmnt prints nothing, expected is empty and matches value_or(""), so a root without a
  // UUID must give no value.
  const std::string expected = upper(trimmed(run_command("findmnt -no UUID -T /")));
  for (const VolumeUuidSources sources : {kWithKernel, kDeviceOnly}) {
    EXPECT_EQ(volume_uuid("/", sources).value_or(""), expected) << sources.ask_kernel;
    EXPECT_EQ(volume_uuid("/etc/hostname", sources).value_or(""), expected) << sources.ask_kernel;
  }
}

// The kernel hands out made-up UUIDs for these; blkid knows no device.
TEST(VolumeUuid, FileSystemsWithoutADeviceHaveNone) {
  for (const char* path : {"/proc/self/stat", "/proc", "/dev/shm", "/sys", "/nonexistent/photo.jpg", ""})
    for (const VolumeUuidSources sources : {kWithKernel, kDeviceOnly})
      EXPECT_EQ(volume_uuid(path, sources), std::nullopt) << path;
  // The explicit length keeps the NUL inside the path. Cut off at the NUL, the path would be "/"
  // and could answer with the root's UUID.
  EXPECT_EQ(volume_uuid(std::string_view("/\0etc", 5)), std::nullopt);
}

// A path swapped for a device node after it was looked at: every later step
// works on the file first named, and a device named directly is never opened
// for reading.
TEST(PathDescriptor, ASwappedPathStillReachesTheFileFirstNamed) {
  TempFolder dir;
  const std::string photo = dir.file("photo.jpg");
  struct stat original {};
  ASSERT_EQ(::stat(photo.c_str(), &original), 0);
  const IoResult<UniqueFd> named = open_path_only(photo);
  ASSERT_TRUE(named.ok());

  const std::string node = dir.path("node");
  // Making a device node takes privilege, so an ordinary user falls back to a FIFO, which is no
  // regular file either.
  const bool device = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (!device) {
    ASSERT_EQ(::mkfifo(node.c_str(), 0666), 0);
  }
  // The rename takes away the photo's only name, leaving the descriptor in named as the way to
  // reach it.
  ASSERT_EQ(::rename(node.c_str(), photo.c_str()), 0);

  const IoResult<UniqueFd> readable = reopen_for_reading(named.value().get());
  ASSERT_TRUE(readable.ok());
  struct stat reached {};
  ASSERT_EQ(::fstat(readable.value().get(), &reached), 0);
  EXPECT_TRUE(S_ISREG(reached.st_mode));
  // The held descriptor keeps the inode from being freed and its number reused, so equal numbers
  // do mean the same file.
  EXPECT_EQ(reached.st_ino, original.st_ino);

  // Naming the swapped node succeeds; the refusal is expected only on reopening it for reading.
  const IoResult<UniqueFd> swapped = open_path_only(photo);
  ASSERT_TRUE(swapped.ok());
  const IoResult<UniqueFd> refused = reopen_for_reading(swapped.value().get());
  ASSERT_FALSE(refused.ok()) << (device ? "device node" : "FIFO");
  EXPECT_EQ(refused.failure().message(), "InvalidInput");
}

// A loop-mounted ext4 volume made with a chosen UUID.
class LoopVolume : public ::testing::Test {
 protected:
  static constexpr const char* kUuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  static constexpr const char* kAnswer = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a volume needs root";
    ::chmod(dir_.path("").c_str(), 0711);
    ASSERT_EQ(::mkdir(mount_point_.c_str(), 0755), 0);
    run_command("mkfs.ext4 -q -F -U " + std::string(kUuid) + " " + dir_.path("volume.img") + " 4M");
    // mount prints nothing on success, so any output at all skips the test.
    if (run_command("mount -o loop " + dir_.path("volume.img") + " " + mount_point_) != "")
      GTEST_SKIP() << "this machine lends no loop devices";
    mounted_ = true;
    device_ = trimmed(run_command("findmnt -no SOURCE -T " + mount_point_));
  }
  // Runs even after SetUp skipped, hence the flag. Unmounting here comes before dir_ is destroyed,
  // so its recursive removal finds a plain folder and not a mounted volume.
  void TearDown() override {
    if (mounted_) run_command("umount " + mount_point_);
  }

  // Declared first because mount_point_ is initialised from it.
  TempFolder dir_;
  std::string mount_point_ = dir_.path("volume");
  std::string device_;
  bool mounted_ = false;
};

TEST_F(LoopVolume, EveryKindOfPathOnItAnswersItsUuid) {
  ASSERT_EQ(upper(trimmed(run_command("blkid -s UUID -o value " + device_))), kAnswer);
  const std::string photo = mount_point_ + "/photo.jpg";
  // The link's target does not exist, so the answer has to come from the link itself. Opening the
  // FIFO for reading in the ordinary way would block, as it has no writer.
  ASSERT_EQ(run_command("echo photo > " + photo + " && ln -s /nonexistent " + mount_point_ + "/dangling && mkfifo " +
                        mount_point_ + "/fifo"),
            "");
  for (const std::string& path : {mount_point_, photo, mount_point_ + "/dangling", mount_point_ + "/fifo"})
    for (const VolumeUuidSources sources : {kWithKernel, kDeviceOnly})
      EXPECT_EQ(volume_uuid(path, sources), kAnswer) << path << " kernel " << sources.ask_kernel;
}

// Only search permission on the folder and none on the file: the user
// nobody still learns the volume. Without the kernel's answer the device
// cannot be read by nobody; a desktop then has what udev or an earlier
// privileged blkid recorded, which the blkid run here stands for.
TEST_F(LoopVolume, AFileTheCallerMayNotReadStillAnswers) {
  const std::string folder = mount_point_ + "/private";
  const std::string photo = folder + "/photo.jpg";
  ASSERT_EQ(run_command("mkdir -m 0711 " + folder + " && echo photo > " + photo + " && chmod 0600 " + photo), "");
  run_command("blkid " + device_);
  // The empty group list makes run_in_child drop root's supplementary groups too.
  const ChildSetup nobody{.user = ChildSetup::User{65534, 65534, {}}};
  if (run_in_child(nobody, [&] { return std::to_string(::access(folder.c_str(), X_OK)); }) != "0")
    GTEST_SKIP() << "the temporary folder's parents are closed to other users";
  for (const VolumeUuidSources sources : {kWithKernel, kDeviceOnly}) {
    // Only the returned string crosses back from the child, so the expectation is checked in the
    // parent.
    const std::string answer = run_in_child(nobody, [&] {
      // Shows that the child really lost root's rights; otherwise the answer would prove nothing
      // about unreadable files.
      if (::open(photo.c_str(), O_RDONLY) >= 0) return std::string("nobody could read the photo");
      return volume_uuid(photo, sources).value_or("null");
    });
    EXPECT_EQ(answer, kAnswer) << "kernel " << sources.ask_kernel;
  }
}

}  // namespace
}  // namespace kestrova::fileaux
