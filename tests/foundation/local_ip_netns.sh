#!/usr/bin/env bash
# The local IPv4 list in a private network namespace with known interfaces:
# v0 up (listed), its peer v1 down (not listed), and an extra address on the
# loopback interface (not listed).
set -euo pipefail
exe=$1
command -v unshare >/dev/null || { echo "unshare (util-linux) is needed" >&2; exit 1; }
command -v ip >/dev/null || { echo "ip (iproute2) is needed" >&2; exit 1; }
exec unshare -rn bash -c '
  set -e
  ip link set lo up
  ip addr add 10.99.0.1/8 dev lo
  ip link add v0 type veth peer name v1
  ip addr add 10.77.0.5/24 dev v0
  ip addr add 10.77.1.6/24 dev v0
  ip addr add 10.88.0.9/24 dev v1
  ip link set v0 up
  VT_EXPECT_IPS="10.77.0.5 10.77.1.6" exec "$0" --gtest_also_run_disabled_tests \
    --gtest_filter=LocalIp.DISABLED_InPrivateNamespace' "$exe"
