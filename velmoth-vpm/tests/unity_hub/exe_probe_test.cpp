// The editor executable probes over bytes: the PE header rule, the version
// resource walk and the ELF header, then the same on files.

#include <velmoth_vpm/unity_hub/exe_probe.hpp>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/testing/expected_matchers.hpp>

#include "../support/temp_dir.hpp"
#include "exe_fixtures.hpp"

namespace exe_probe_test {

using namespace velmoth_vpm::unity_hub;
using exe_fixtures::make_elf;
using exe_fixtures::make_pe;
using exe_fixtures::pe_editor;
using exe_fixtures::version_info;
using support::error::ErrorKind;
using support::testing::FailsWithText;
using support::testing::IsOkAnd;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;

/// "X86_64", "Arm64", or the error's text.
template <class R>
std::string outcome(const R& r) {
  if (!r) return r.error().to_string();
  // Decided at compile time: the branch not taken is dropped for that `R`, so an architecture
  // needs no `to_string()` and a version never reaches `architecture_name`.
  if constexpr (std::is_same_v<typename R::value_type, EditorArchitecture>) {
    return std::string(architecture_name(*r));
  } else {
    return r->to_string();
  }
}

// `bytes` owns its data because the fixtures return temporaries. The two views point at string
// literals.
struct Case {
  std::string_view name;
  std::string bytes;
  std::string_view expected;
};

TEST(PeArchitecture, HeaderRule) {
  std::string bad_signature = make_pe({});
  // The PE header starts at 0x80 by default, so this overwrites the E of its "PE" signature.
  bad_signature[0x81] = 'X';
  std::string huge_offset = make_pe({});
  // Offset 60 holds the position of the PE header. With the largest value, a bounds check done in
  // 32 bits would wrap: 0xFFFFFFFF + 24 gives 23, which looks in range.
  exe_fixtures::put32(huge_offset, 60, 0xFFFFFFFFu);
  // The signature and file header take 24 bytes and must end before byte 512: 487 + 24 = 511 is
  // accepted, 488 + 24 = 512 is not. The ELF case is padded to 576 bytes so that it fails on its
  // content and not on its length.
  const Case cases[] = {
      {"x86-64", make_pe({.machine = 0x8664}), "X86_64"},
      {"arm64", make_pe({.machine = 0xAA64}), "Arm64"},
      {"32-bit x86", make_pe({.machine = 0x014C}), "unknown architecture"},
      {"offset 487", make_pe({.pe_offset = 487}), "X86_64"},
      {"offset 488", make_pe({.pe_offset = 488}), "invalid PE header or too big offset"},
      {"largest offset", huge_offset, "invalid PE header or too big offset"},
      {"bad signature", bad_signature, "invalid PE header"},
      {"511 bytes", make_pe({}).substr(0, 511), "early eof"},
      {"512 bytes", make_pe({}).substr(0, 512), "X86_64"},
      {"an ELF file", make_elf(62, 2, 512), "invalid PE header"},
  };
  for (const Case& c : cases) {
    // Cuts the file down to the head that the probe works on. `substr` leaves shorter input as it
    // is, which the 511-byte case needs.
    EXPECT_EQ(outcome(pe_architecture(std::string_view(c.bytes).substr(0, PE_HEADER_BYTES))), c.expected) << c.name;
  }
  // The kinds differ too: input that ends early is not reported as bad data.
  EXPECT_EQ(pe_architecture(make_pe({}).substr(0, 511)).error().kind, ErrorKind::UnexpectedEof);
  EXPECT_EQ(pe_architecture(bad_signature).error().kind, ErrorKind::InvalidData);
}

TEST(PeVersionResource, UnityVersionValue) {
  // Only the table 040904b0 is looked at, so the same value under 040904e4 is not found. The text
  // is cut at the first underscore before parsing, which makes `six_thousand` an invalid version.
  // The resource section starts at 0x400, so cutting at 0x420 leaves just 32 bytes of its
  // directory, too little to reach the version.
  const Case cases[] = {
      {"plain version", pe_editor("2022.3.22f1"), "2022.3.22f1"},
      {"underscore and build hash", pe_editor("2019.4.31f1_bd5abf232a62"), "2019.4.31f1"},
      {"china build", pe_editor("2022.3.22f1c1_0123"), "2022.3.22f1c1"},
      {"no Unity Version value",
       make_pe({.version_resource = version_info("040904b0", {{"CompanyName", "Unity Technologies"}})}),
       "version info not found"},
      {"another string table",
       make_pe({.version_resource = version_info("040904e4", {{"Unity Version", "2022.3.22f1"}})}),
       "version info not found"},
      {"not a version", pe_editor("six_thousand"), "invalid version"},
      {"empty value", pe_editor(""), "invalid version"},
      {"no resource section", make_pe({}), "no version resource"},
      {"resource of another type", make_pe({.version_resource = version_info("040904b0", {}), .resource_type = 3}),
       "no version resource"},
      {"resource cut short", pe_editor("2022.3.22f1").substr(0, 0x420), "no version resource"},
      {"not a PE file", make_elf(62, 2, 4096), "no version resource"},
      {"empty file", "", "no version resource"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(pe_unity_version(memory_source(c.bytes))), c.expected) << c.name;
  }
  // The value's text as stored, build information included.
  const std::string editor = pe_editor("6000.0.67f1_abc");
  // Here the part after the underscore stays, so the cut belongs to `pe_unity_version` and not to
  // this step.
  EXPECT_THAT(pe_unity_version_text(memory_source(editor)), IsOkAnd(std::string("6000.0.67f1_abc")));
}

TEST(ElfArchitecture, HeaderRule) {
  std::string big_endian_arm = make_elf(0);
  // Byte 5 gives the byte order, and 2 means big-endian. The machine field then has its high byte
  // first, so 183 is stored as 0, 183. Read as little-endian it would be 183 * 256 = 46848, an
  // unknown machine.
  big_endian_arm[5] = 2;
  big_endian_arm[18] = 0;
  big_endian_arm[19] = static_cast<char>(183);
  // The 32-bit case has the x86-64 machine number, so it is the class byte alone that refuses it.
  // The script is padded past 64 bytes to fail on its first bytes and not as "early eof".
  const Case cases[] = {
      {"x86-64", make_elf(62), "X86_64"},
      {"arm64", make_elf(183), "Arm64"},
      {"big-endian arm64", big_endian_arm, "Arm64"},
      {"i386", make_elf(3), "unknown architecture"},
      {"32-bit class", make_elf(62, 1), "not a 64-bit ELF file"},
      {"63 bytes", make_elf(62).substr(0, 63), "early eof"},
      {"a PE file", make_pe({}), "invalid ELF header"},
      {"a shell script", "#!/bin/sh\n" + std::string(64, ' '), "invalid ELF header"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(elf_architecture(std::string_view(c.bytes).substr(0, ELF_HEADER_BYTES))), c.expected)
        << c.name;
  }
}

TEST(ExecutableFiles, ReadOnlyTheBytesTheyNeed) {
  TempDir dir;
  write_file(dir / "Unity.exe", pe_editor("2022.3.22f1_x", 0xAA64));
  write_file(dir / "short.exe", make_pe({}).substr(0, 511));
  // 64 bytes of header and 65536 of padding, so the file is far longer than what the probe needs.
  write_file(dir / "Unity", make_elf(183, 2, 1 << 16));

  EXPECT_EQ(outcome(read_unity_exe_version(dir / "Unity.exe")), "2022.3.22f1");
  EXPECT_EQ(outcome(read_unity_exe_architecture(dir / "Unity.exe")), "Arm64");
  EXPECT_EQ(outcome(read_unity_exe_architecture(dir / "short.exe")), "early eof");
  EXPECT_EQ(outcome(read_elf_architecture(dir / "Unity")), "Arm64");
  // The head stops at the 64 bytes asked for, out of 65600 in the file.
  EXPECT_THAT(read_file_head(dir / "Unity", 64), IsOkAnd(::testing::SizeIs(64)));

  auto missing = read_unity_exe_architecture(dir / "missing.exe");
  ASSERT_FALSE(missing.has_value());
  // The cause from the file system comes through as its own kind, apart from the errors about a
  // file's content.
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_FALSE(read_unity_exe_version(dir / "missing.exe").has_value());
  EXPECT_FALSE(read_elf_architecture(dir.path()).has_value());  // a folder cannot be read
}

}  // namespace exe_probe_test
