// Uses the installed library through its public headers only.
#include <zelutils/setcodec.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

class Bits final : public zel::TBitEncoder, public zel::TBitDecoder {
 public:
  void EncodeBit(int bit) override { bits_.push_back(bit != 0); }
  std::uint32_t DecodeBit(int n) override {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | (bits_.at(next_++) ? 1u : 0u);
    return value;
  }

 private:
  std::vector<bool> bits_;
  std::size_t next_ = 0;
};

}  // namespace

int main() {
  Bits bits;
  zel::DeltaEncode(bits, 1000);
  const std::uint32_t back = zel::DeltaDecode(bits);
  std::printf("delta(1000) round trip: %u\n", static_cast<unsigned>(back));
  return back == 1000 ? 0 : 1;
}
