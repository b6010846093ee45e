// SPDX-License-Identifier: MIT
// Writing and reading the sections of word positions. Each part is checked
// against its checksum when it is read and against the counts around it
// before it is used, as the required sections are.
#include "zelidx/position_sections.h"

#include <algorithm>
#include <span>

#include "zelidx/parallel_for.h"
#include "zelidx/text_decoder.h"
#include "zelutils/setcodec.h"

namespace zelidx {
namespace {

// The largest std::int32_t, the type in which document starts and the total of words are kept.
constexpr std::int64_t kLargestPosition = 2147483647;
// What a frame's stored bytes may expand to at most (Inflate's bound).
constexpr std::uint64_t kMostExpansion = 1032;

// These four are written together, so the reader accepts all of them or none.
constexpr SectionKind kPositionKinds[] = {SectionKind::kDocumentWords, SectionKind::kPieceDirectory,
                                          SectionKind::kPieceRecords, SectionKind::kPieceFrames};
// Looked up only to refuse an index that has any of them with a message that says what to do.
constexpr SectionKind kEarlyPositionKinds[] = {
    SectionKind::kEarlyDocumentWords, SectionKind::kEarlyPositionDirectory,
    SectionKind::kEarlyPositionBlocks, SectionKind::kEarlyPositionSets};

// Rounds up, so that a last block that is not full counts too: 10 records at 4 per block take 3
// blocks, and 0 records take none.
std::size_t BlockCount(std::size_t records, std::uint32_t perBlock) {
  return (records + perBlock - 1) / perBlock;
}

// The first word of each document in the collection's numbering, and one
// past the last word.
std::vector<std::int64_t> FirstWords(const Collection& collection) {
  // The element past the last document lets first[d + 1] serve as the end of any document d:
  // documents of 5 and 3 words give 0, 5, 8.
  std::vector<std::int64_t> first(collection.documents.size() + 1);
  for (std::size_t d = 0; d < collection.documents.size(); ++d)
    first[d + 1] = first[d] + collection.documents[d].words;
  return first;
}

// Appends the pieces of each word to frames, and their sizes to the
// records of its vocabulary block.
class PieceWriter {
 public:
  PieceWriter(const Collection& collection, const PieceLayout& layout)
      : firstWords_(FirstWords(collection)),
        perPiece_(layout.documentsPerPiece),
        frameBytes_(layout.frameBytes) {}

  // Starts the records of the next vocabulary block: where its first piece
  // begins.
  void StartBlock(ByteWriter& records) const {
    // The number of the frame being filled and the offset in it. If the block's first piece does
    // not fit there, AddWord opens another frame after this was written; ReadRecords makes the
    // same step when it finds that the piece would pass the frame's end.
    records.Varint(static_cast<std::uint32_t>(frames_.size() - 1));
    records.Varint(static_cast<std::uint32_t>(frames_.back().size()));
  }

  // Cuts the word's documents into runs of perPiece_ and compresses the positions of each run as
  // one piece. Both the documents and the positions must ascend, since next moves through the
  // positions once, across all pieces.
  void AddWord(const WordPostings& word, ByteWriter& records) {
    const std::vector<std::int32_t>& documents = word.documents;
    std::size_t next = 0;  // the next of the word's positions
    for (std::size_t first = 0; first < documents.size(); first += Unsigned(perPiece_)) {
      // The positions of the piece's documents, counted from the first
      // word of the first of them.
      own_.clear();
      // Only the words of the piece's own documents are counted. With documents that start at 100
      // (10 words long) and at 300, the positions 103 and 305 become 3 and 10 + 5 = 15.
      std::int64_t base = 0;
      for (std::size_t j = first; j < std::min(documents.size(), first + Unsigned(perPiece_));
           ++j) {
        const std::int64_t start = firstWords_[Unsigned(documents[j])];
        const std::int64_t end = firstWords_[Unsigned(documents[j]) + 1];
        for (; next < word.positions.size() && word.positions[next] < end; ++next)
          own_.push_back(static_cast<std::int32_t>(base + word.positions[next] - start));
        // The whole length of the document is added, not just the part up to its last hit, so that
        // a reader can find the document of a position from the document lengths alone.
        base += end - start;
      }
      codec_.CompressPositions(own_);
      const std::span<const unsigned char> form = codec_.Bytes();
      // A piece is not split between frames. With frameBytes_ of 100 and 70 bytes in the frame, a
      // piece of 30 still fits and one of 40 opens a new frame. A piece larger than frameBytes_
      // goes whole into an empty frame, which then exceeds the limit.
      if (!frames_.back().empty() && frames_.back().size() + form.size() > frameBytes_)
        frames_.emplace_back();
      frames_.back().append(reinterpret_cast<const char*>(form.data()), form.size());
      // Only the size is recorded; the reader adds up the sizes to get each piece's frame and
      // offset.
      records.Varint(static_cast<std::uint32_t>(form.size()));
    }
  }

  // The frames, expanded; none when there are no words.
  std::vector<std::string> TakeFrames() {
    // Without words the one frame made at the start is still empty and is dropped. The writer is
    // spent after this call, as StartBlock and AddWord need a last frame.
    if (frames_.back().empty()) frames_.pop_back();
    return std::move(frames_);
  }

 private:
  static std::size_t Unsigned(std::int32_t n) { return static_cast<std::size_t>(n); }

  const std::vector<std::int64_t> firstWords_;
  const std::int32_t perPiece_;
  const std::size_t frameBytes_;
  // Starts with one empty frame, so that back() is valid and size() - 1 does not wrap before the
  // first piece.
  std::vector<std::string> frames_ = std::vector<std::string>(1);
  zel::TDynsetCodec codec_;
  std::vector<std::int32_t> own_;
};

}  // namespace

// The records and frames grow together, word by word in one thread, because each piece's place
// depends on those before it. Only the deflating of finished frames is shared among threads.
std::vector<SectionBytes> PositionSections(const Collection& collection,
                                           std::uint32_t wordsPerBlock, const PieceLayout& layout,
                                           unsigned jobs) {
  ByteWriter documentWords;
  for (const DocumentSource& document : collection.documents)
    documentWords.Varint(static_cast<std::uint32_t>(document.words));
  documentWords.Checksum(0);

  PieceWriter pieces(collection, layout);
  ByteWriter records;
  std::vector<std::uint32_t> recordSizes;
  for (std::size_t first = 0; first < collection.words.size(); first += wordsPerBlock) {
    const std::size_t start = records.Size();
    pieces.StartBlock(records);
    for (std::size_t i = first; i < std::min(collection.words.size(), first + wordsPerBlock); ++i)
      pieces.AddWord(collection.words[i], records);
    // Each block has its own checksum, so that ReadRecords can read and check one block alone. The
    // size noted next includes it.
    records.Checksum(start);
    recordSizes.push_back(static_cast<std::uint32_t>(records.Size() - start));
  }

  const std::vector<std::string> frames = pieces.TakeFrames();
  std::vector<std::string> stored(frames.size());
  // Each call writes only its own element of stored, so the threads need no lock.
  ParallelFor(frames.size(), jobs, [&](std::size_t i) {
    std::string deflated = Deflate(frames[i]);
    // The deflated form is kept only when it is strictly smaller. Equal sizes in the directory
    // therefore mean a frame stored as it is, which is how Frame tells the two apart.
    stored[i] = deflated.size() < frames[i].size() ? std::move(deflated) : frames[i];
  });
  ByteWriter frameBytes;
  ByteWriter directory;
  directory.Varint(static_cast<std::uint32_t>(layout.documentsPerPiece));
  directory.Varint(static_cast<std::uint32_t>(frames.size()));
  for (std::uint32_t size : recordSizes) directory.Varint(size);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::size_t start = frameBytes.Size();
    frameBytes.Bytes(stored[i]);
    frameBytes.Checksum(start);
    // Taken from the frame itself, without its checksum, unlike the record sizes above;
    // ReadDirectory adds the 4 bytes of the checksum.
    directory.Varint(static_cast<std::uint32_t>(stored[i].size()));
    directory.Varint(static_cast<std::uint32_t>(frames[i].size()));
  }
  directory.Checksum(0);
  return {{SectionKind::kDocumentWords, std::move(documentWords.Bytes()), false},
          {SectionKind::kPieceDirectory, std::move(directory.Bytes()), false},
          {SectionKind::kPieceRecords, std::move(records.Bytes()), false},
          {SectionKind::kPieceFrames, std::move(frameBytes.Bytes()), false}};
}

// Looks only at which sections exist; their contents are read on first use. The methods that read
// them take the sections as found, so they may be called only when present_ is true.
PositionReader::PositionReader(IndexReader& index)
    : index_(index), keptFrames_(index.Options().keptFrames) {
  const auto count = [&](const auto& kinds) {
    return std::count_if(std::begin(kinds), std::end(kinds),
                         [&](SectionKind kind) { return index.Header().Find(kind) != nullptr; });
  };
  if (count(kEarlyPositionKinds) != 0)
    throw IndexError(IndexError::Kind::kOtherVersion,
                     "the index keeps its word positions in the layout of an earlier zelidx, "
                     "which this one no longer reads: build it again with zelidx build "
                     "--positions");
  const auto present = count(kPositionKinds);
  if (present != 0 && present != std::ssize(kPositionKinds))
    index.Damaged("it has some of the sections of word positions, not all");
  present_ = present != 0;
}

// The result is a view of bytes, which the caller must keep alive while using it; what begins the
// message when the checksum is wrong.
std::string_view PositionReader::Payload(const std::string& bytes, const std::string& what) const {
  const std::optional<std::string_view> payload =
      CheckedPayload(bytes, index_.Options().verifyChecksums);
  if (!payload) index_.Damaged(what + " does not match its checksum");
  return *payload;
}

// Adds up the word counts once and keeps the result. Counts of 5 and 3 give the starts 0 and 5 and
// the total 8.
const DocumentStarts& PositionReader::Starts() {
  if (starts_) return *starts_;
  const Section& section = *index_.Header().Find(SectionKind::kDocumentWords);
  const std::string bytes = index_.ReadBytes(section.offset, section.size);
  ByteReader in(Payload(bytes, "the word counts of its documents"));
  std::vector<std::int32_t> starts(static_cast<std::size_t>(index_.Header().documents));
  std::int64_t next = 0;
  for (std::int32_t& start : starts) {
    start = static_cast<std::int32_t>(next);
    next += in.Varint();
    // Stops before a start could overflow its 32 bits; the check after the loop then reports the
    // damage.
    if (next > kLargestPosition) break;
  }
  // Every word is a position of a piece, which takes a bit at least of the
  // frames as expanded, so a count past that is damage: what the windows of
  // a query may cost is bounded by the size of the file.
  const std::uint64_t frameBits =
      8 * kMostExpansion * index_.Header().Find(SectionKind::kPieceFrames)->size;
  // With 100 bytes of frames the bound is 8 * 1032 * 100 = 825600 words.
  if (in.Failed() || !in.AtEnd() || next > kLargestPosition ||
      static_cast<std::uint64_t>(next) > frameBits)
    index_.Damaged("the word counts of its documents do not fit its documents");
  starts_.emplace(std::move(starts), static_cast<std::int32_t>(next));
  return *starts_;
}

std::int32_t PositionReader::DocumentsPerPiece() {
  ReadDirectory();
  return perPiece_;
}

void PositionReader::ReadDirectory() {
  // A perPiece_ of 0 means that the directory has not been read, as a stored 0 is refused below.
  if (perPiece_ != 0) return;
  const IndexHeader& header = index_.Header();
  const Section& directory = *header.Find(SectionKind::kPieceDirectory);
  const Section& records = *header.Find(SectionKind::kPieceRecords);
  const Section& frames = *header.Find(SectionKind::kPieceFrames);
  const std::string bytes = index_.ReadBytes(directory.offset, directory.size);
  ByteReader in(Payload(bytes, "the piece directory"));
  const std::uint32_t perPiece = in.Varint();
  const std::uint32_t frameCount = in.Varint();
  const std::size_t blocks =
      BlockCount(static_cast<std::size_t>(header.words), header.wordsPerBlock);
  // Each entry takes a byte at least.
  const auto damaged = [&] { index_.Damaged("the piece directory does not match its pieces"); };
  // The counts are checked before the loops, so that a damaged number cannot make them run or
  // allocate far beyond what the directory's bytes could hold.
  if (in.Failed() || perPiece == 0 || perPiece > kLargestPosition || frameCount > bytes.size() ||
      blocks > bytes.size())
    damaged();
  // Has one element more than there are blocks, so a block ends where the next begins: sizes of 40
  // and 60 from offset 1000 give 1000, 1040, 1100.
  std::vector<std::uint64_t> recordOffsets{records.offset};
  for (std::size_t i = 0; i < blocks; ++i)
    recordOffsets.push_back(recordOffsets.back() + in.Varint());
  std::vector<FramePlace> places;
  std::uint64_t offset = frames.offset;
  for (std::uint32_t i = 0; i < frameCount && !in.Failed(); ++i) {
    const std::uint32_t stored = in.Varint();
    const std::uint32_t expanded = in.Varint();
    places.push_back({offset, stored, expanded});
    // The 4 bytes are the frame's checksum: 200 stored bytes at 5000 put the next frame at 5204.
    offset += std::uint64_t{stored} + 4;
  }
  // Both sums must end exactly where their sections end, so that no block or frame reaches outside
  // them.
  if (in.Failed() || !in.AtEnd() || recordOffsets.back() != records.offset + records.size ||
      offset != frames.offset + frames.size)
    damaged();
  recordOffsets_ = std::move(recordOffsets);
  frames_ = std::move(places);
  // Set last, after every check, so that a directory that was refused does not pass for one that
  // was read.
  perPiece_ = static_cast<std::int32_t>(perPiece);
}

// Rebuilds the place of each piece in the block from the sizes alone, following the steps of
// PieceWriter. ReadDirectory must have run, since the offsets, the frames and perPiece_ come from
// it.
const PositionReader::BlockRecords& PositionReader::ReadRecords(std::int32_t block) {
  return keptRecords_.Get(static_cast<std::uint64_t>(block), [&](BlockRecords& kept) {
    const auto number = static_cast<std::size_t>(block);
    const std::string bytes = index_.ReadBytes(recordOffsets_[number],
                                               recordOffsets_[number + 1] - recordOffsets_[number]);
    const std::string what = "the piece records of block " + std::to_string(block);
    ByteReader in(Payload(bytes, what));
    const auto damaged = [&] { index_.Damaged(what + " do not match its words and frames"); };
    const IndexHeader& header = index_.Header();
    const std::size_t first = number * header.wordsPerBlock;
    // The last block may be shorter: with 2500 words at 1000 per block, block 2 has 500.
    const std::size_t words =
        std::min<std::size_t>(header.wordsPerBlock, static_cast<std::size_t>(header.words) - first);
    std::vector<PiecePlace>& pieces = kept.pieces;
    std::vector<std::size_t>& firstPieces = kept.firstPieces;
    pieces.clear();
    firstPieces.clear();
    std::uint32_t frame = in.Varint();
    std::uint64_t offset = in.Varint();
    for (std::size_t i = 0; i < words && !in.Failed(); ++i) {
      firstPieces.push_back(pieces.size());
      const auto documents =
          static_cast<std::size_t>(index_.Word(static_cast<std::int32_t>(first + i)).documentCount);
      // The number of pieces is not stored but follows from the word's documents, rounded up as
      // AddWord cuts them: 10 documents at 4 per piece make 3 pieces.
      const std::size_t count = (documents + static_cast<std::size_t>(perPiece_) - 1) /
                                static_cast<std::size_t>(perPiece_);
      // Each record takes a byte at least.
      if (count > bytes.size() - pieces.size()) damaged();
      for (std::size_t k = 0; k < count && !in.Failed(); ++k) {
        const std::uint32_t size = in.Varint();
        // The writer left this frame because the piece did not fit. In a frame of 100 bytes, a
        // piece of 40 at offset 70 must be at the start of the next one.
        if (frame < frames_.size() && offset + size > frames_[frame].expanded) {
          ++frame;
          offset = 0;
        }
        // One step has to be enough: a piece that does not fit the next frame either, or that is
        // empty, is damage.
        if (frame >= frames_.size() || size == 0 || offset + size > frames_[frame].expanded)
          damaged();
        pieces.push_back({frame, static_cast<std::uint32_t>(offset), size});
        offset += size;
      }
    }
    // Closes the last word's range, so that PiecesOf can take the end of any word from the entry
    // after it.
    firstPieces.push_back(pieces.size());
    if (in.Failed() || !in.AtEnd()) damaged();
  });
}

const std::string& PositionReader::Frame(std::uint32_t number) {
  return keptFrames_.Get(number, [&](std::string& bytes) {
    const FramePlace& place = frames_[number];
    // Reads into the member stored_, which payload then views, so stored_ must not change until
    // the frame is copied or expanded.
    index_.ReadBytes(place.offset, std::uint64_t{place.stored} + 4, stored_);
    const std::string what = "piece frame " + std::to_string(number);
    const std::string_view payload = Payload(stored_, what);
    if (payload.size() != place.stored) index_.Damaged(what + " does not match its size");
    // Equal sizes mark a frame that PositionSections left undeflated.
    if (place.stored == place.expanded)
      bytes.assign(payload);
    else if (!Inflate(payload, place.expanded, bytes))
      index_.Damaged(what + " does not expand to its size");
  });
}

std::span<const PositionReader::PiecePlace> PositionReader::PiecesOf(std::int32_t word) {
  ReadDirectory();
  const auto perBlock = static_cast<std::int32_t>(index_.Header().wordsPerBlock);
  const BlockRecords& records = ReadRecords(word / perBlock);
  // Word 2345 at 1000 words per block is entry 345 of block 2.
  const auto inBlock = static_cast<std::size_t>(word % perBlock);
  return std::span<const PiecePlace>(records.pieces)
      .subspan(records.firstPieces[inBlock],
               records.firstPieces[inBlock + 1] - records.firstPieces[inBlock]);
}

// An upper bound that needs no frame to be read: a position takes at least one bit, so pieces of
// 30 and 12 bytes hold at most 8 * 42 = 336.
std::uint64_t PositionReader::MostOccurrences(std::int32_t word) {
  std::uint64_t bytes = 0;
  for (const PiecePlace& place : PiecesOf(word)) bytes += place.size;
  return 8 * bytes;
}

// Returns the piece still compressed, as a view into the kept frame. ReadRecords has already
// checked that the place lies inside the frame.
std::string_view PositionReader::PieceForm(std::int32_t word, std::int32_t piece) {
  const std::span<const PiecePlace> pieces = PiecesOf(word);
  if (piece < 0 || static_cast<std::size_t>(piece) >= pieces.size()) Damaged(word);
  const PiecePlace place = pieces[static_cast<std::size_t>(piece)];
  return std::string_view(Frame(place.frame)).substr(place.offset, place.size);
}

void PositionReader::Damaged(std::int32_t word) {
  // The word is converted from code page 1252 to UTF-8 for the message.
  index_.Damaged("the positions of the word '" + Utf8FromCp1252(index_.Word(word).word) +
                 "' are not the positions they should be");
}

}  // namespace zelidx
