#!/bin/bash
# Instructions per twoway add() call, client and server apart, counted by
# callgrind: ours (bench/Twoway_Cost_Bench --calls N, client on the first
# thread, server on the others; with the client's default strategies and
# with "--strategy rw", a connection of its own that the caller reads) and
# omniORB's (its Echo client and server
# processes, the interoperability peers). Each side runs with two numbers
# of calls; the difference of the totals over the difference of the calls
# leaves start-up and shut-down out.
#
#   bench/twoway_cost_callgrind.sh [build directory]    (default: build)
set -euo pipefail

build=${1:-build}
few=1000
many=6000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The "totals:" of a callgrind output file.
total() { awk '/^totals:/ {print $2}' "$1"; }

# Client and server instructions of our process making $2 calls with the
# client strategy $1 to the servant in the Root POA, or with $3 "key" to
# the same servant behind the tests' key adapter.
ours() {
  local out="$work/ours.$1.$2.${3:-poa}" client server=0 f
  valgrind --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$out" \
    "$build/bench/Twoway_Cost_Bench" --strategy "$1" --target "${3:-poa}" \
    --calls "$2" 2>/dev/null
  client=$(total "$out-01")
  for f in "$out"-*; do
    [ "$f" = "$out-01" ] || server=$((server + $(total "$f")))
  done
  echo "$client $server"
}

# The same for omniORB's client and server (each a process of its own).
omni() {
  local fifo="$work/ior.$1" pid ior client server
  mkfifo "$fifo"
  valgrind --tool=callgrind --callgrind-out-file="$work/omni_server.$1" \
    "$build/tests/interop/omni_echo_server" 0 >"$fifo" 2>/dev/null &
  pid=$!
  read -r ior <"$fifo"
  valgrind --tool=callgrind --callgrind-out-file="$work/omni_client.$1" \
    "$build/tests/interop/omni_echo_client" "$ior" bench-add "$1" \
    >/dev/null 2>&1
  "$build/tests/interop/omni_echo_client" "$ior" shutdown >/dev/null
  wait "$pid" || true
  client=$(total "$work/omni_client.$1")
  server=$(total "$work/omni_server.$1")
  echo "$client $server"
}

per_call() { echo $((($2 - $1) / (many - few))); }

for strategy in rw default; do
  read -r oc1 os1 <<<"$(ours $strategy $few)"
  read -r oc2 os2 <<<"$(ours $strategy $many)"
  our_client=$(per_call "$oc1" "$oc2")
  our_server=$(per_call "$os1" "$os2")
  printf "ours (%s): client %d, server %d, together %d instructions per call\n" \
    $strategy "$our_client" "$our_server" $((our_client + our_server))
done

# The POA's own share: the same calls with the servant behind the key
# adapter.
read -r kc1 ks1 <<<"$(ours default $few key)"
read -r kc2 ks2 <<<"$(ours default $many key)"
key_server=$(per_call "$ks1" "$ks2")
printf "ours (default) through the key adapter: server %d; the POA's share %d instructions per call\n" \
  "$key_server" $((our_server - key_server))

if [ -x "$build/tests/interop/omni_echo_server" ]; then
  read -r mc1 ms1 <<<"$(omni $few)"
  read -r mc2 ms2 <<<"$(omni $many)"
  omni_client=$(per_call "$mc1" "$mc2")
  omni_server=$(per_call "$ms1" "$ms2")
  echo "omniORB: client $omni_client, server $omni_server," \
    "together $((omni_client + omni_server)) instructions per call"
  awk -v c="$our_client" -v s="$our_server" -v oc="$omni_client" \
    -v os="$omni_server" 'BEGIN {
      printf "ours (default) / omniORB: client %.2f, server %.2f, together %.2f\n",
             c / oc, s / os, (c + s) / (oc + os) }'
else
  echo "omniORB's peers were not built: no baseline"
fi
