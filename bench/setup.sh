#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the benchmarks need beyond the test build: Google Benchmark,
# and the peer libraries that the bitset benchmarks compare against
# (boost::dynamic_bitset, header-only, CRoaring and sdsl-lite). The tests
# never need any of them.
set -euo pipefail

missing=()
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
[ -f /usr/include/boost/dynamic_bitset.hpp ] || missing+=(libboost-dev)
[ -f /usr/include/roaring/roaring.h ] || missing+=(libroaring-dev)
[ -f /usr/include/sdsl/sd_vector.hpp ] || missing+=(libsdsl-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
