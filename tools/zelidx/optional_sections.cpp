// SPDX-License-Identifier: MIT
// Writing and reading the optional sections. The file stamps are checked
// against their checksum and their number when they are read.
#include "zelidx/optional_sections.h"

#include "zelidx/position_sections.h"

namespace zelidx {
namespace {

// Each file takes 16 bytes whether or not it has a stamp, so 3 files make 48 bytes before the
// checksum; ReadFileStamps checks the number of files by that width.
SectionBytes FileStampSection(const Collection& collection) {
  ByteWriter out;
  for (std::size_t i = 0; i < collection.files.size(); ++i) {
    // A collection made without stamps, as tests make them, has stamps of 0.
    const FileStamp stamp = i < collection.stamps.size() ? collection.stamps[i] : FileStamp{};
    out.Fixed64(static_cast<std::uint64_t>(stamp.size));
    out.Fixed64(static_cast<std::uint64_t>(stamp.modifiedNanoseconds));
  }
  out.Checksum(0);
  return {SectionKind::kFileStamps, std::move(out.Bytes()), false};
}

}  // namespace

std::vector<SectionBytes> OptionalSections(const Collection& collection,
                                           std::uint32_t wordsPerBlock, const PieceLayout& layout,
                                           unsigned jobs) {
  std::vector<SectionBytes> sections = {FileStampSection(collection)};
  if (collection.positions)
    for (SectionBytes& section : PositionSections(collection, wordsPerBlock, layout, jobs))
      sections.push_back(std::move(section));
  return sections;
}

std::optional<std::vector<FileStamp>> ReadFileStamps(IndexReader& index) {
  const Section* section = index.Header().Find(SectionKind::kFileStamps);
  if (section == nullptr) return std::nullopt;
  // The payload is a view of these bytes, so they have to stay in scope until the last stamp is
  // read.
  const std::string bytes = index.ReadBytes(section->offset, section->size);
  const std::optional<std::string_view> payload =
      CheckedPayload(bytes, index.Options().verifyChecksums);
  const auto files = static_cast<std::size_t>(index.Header().files);
  // The size is compared even when checksums are not verified: 2 files need exactly 32 bytes. The
  // loop below reads that many without checking for a failed read.
  if (!payload || payload->size() != files * 16)
    index.Damaged("the stamps of its files do not match their checksum or their number");
  ByteReader in(*payload);
  std::vector<FileStamp> stamps(files);
  for (FileStamp& stamp : stamps) {
    // The casts undo those of FileStampSection, so a negative value, such as a time before the
    // epoch, comes back unchanged.
    stamp.size = static_cast<std::int64_t>(in.Fixed64());
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(in.Fixed64());
  }
  return stamps;
}

}  // namespace zelidx
