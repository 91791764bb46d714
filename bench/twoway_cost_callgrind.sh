#!/bin/bash
# Instructions per twoway add() call, client and server apart, counted by
# callgrind: our server as README.md writes it (bench/readme_echo_server:
# ORB_init, the Root POA, orb->run() in one thread; a process of its own)
# called by our client (bench/Twoway_Cost_Bench --ior IOR --calls N); ours
# with the tests' server, which runs its own loop on a select reactor
# (bench/Twoway_Cost_Bench --calls N, client on the first thread, server on
# the others; with the client's default strategies and with "--strategy
# rw", a connection of its own that the caller reads); and omniORB's (its
# Echo client and server processes, the interoperability peers). Each side
# runs with two numbers of calls; the difference of the totals over the
# difference of the calls leaves start-up and shut-down out. The same runs
# count the mutex acquisitions (calls of pthread_mutex_lock and
# pthread_mutex_trylock) of each side, and, when strace is installed, the
# system calls each side makes per call. When perf can count them, the
# futex calls and context switches per call of the README's server with one
# client follow, run by one and by eight threads, beside omniORB's server.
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

# The calls of pthread_mutex_lock and pthread_mutex_trylock in a callgrind
# output file (names are compressed: "(id) name" the first time, "(id)"
# after).
locks() {
  awk '
    /^c?fn=\([0-9]+\)/ {
      id = $0; sub(/^c?fn=/, "", id); sub(/\).*/, ")", id)
      name = $0; sub(/^c?fn=\([0-9]+\) ?/, "", name)
      if (name != "") names[id] = name
      if ($0 ~ /^cfn=/) callee = names[id]
    }
    /^calls=/ && callee ~ /^pthread_mutex_(try)?lock/ {
      n = $1; sub(/^calls=/, "", n); sum += n
    }
    END { print sum + 0 }' "$1"
}

# Client and server instructions of our process making $2 calls with the
# client strategy $1 to the servant in the Root POA, or with $3 "key" to
# the same servant behind the tests' key adapter.
ours() {
  local out="$work/ours.$1.$2.${3:-poa}" client server=0 f
  local client_locks server_locks=0
  valgrind --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$out" \
    "$build/bench/Twoway_Cost_Bench" --strategy "$1" --target "${3:-poa}" \
    --calls "$2" 2>/dev/null
  client=$(total "$out-01")
  client_locks=$(locks "$out-01")
  for f in "$out"-*; do
    [ "$f" = "$out-01" ] && continue
    server=$((server + $(total "$f")))
    server_locks=$((server_locks + $(locks "$f")))
  done
  echo "$client $server $client_locks $server_locks"
}

# The system calls of our process making $2 calls with the client strategy
# $1: the client's (the first thread's) and the server's (the others').
our_syscalls() {
  local out="$work/strace.$1.$2" first client=0 server=0 f n
  strace -f -ff -o "$out" "$build/bench/Twoway_Cost_Bench" --strategy "$1" \
    --calls "$2" >/dev/null 2>&1
  first=$(ls "$out".* | sed 's/.*\.//' | sort -n | head -1)
  for f in "$out".*; do
    n=$(wc -l <"$f")
    if [ "$f" = "$out.$first" ]; then client=$n; else server=$((server + n)); fi
  done
  rm -f "$out".*
  echo "$client $server"
}

# A server and its client making $1 calls (each a process of its own), the
# server ($4: omni, readme or readme8, the README's server run by eight
# threads) run under the command $2 and the client (omniORB's for omni,
# ours for the others) under $3 (a tool and its options, split at spaces).
# The server's output stays open until it ends: read to its end.
pair() {
  local fifo="$work/ior.$4.$1.${2%% *}" pid ior
  mkfifo "$fifo"
  case $4 in
  omni) $2 "$build/tests/interop/omni_echo_server" 0 >"$fifo" 2>/dev/null & ;;
  readme) $2 "$build/bench/readme_echo_server" 0 >"$fifo" 2>/dev/null & ;;
  readme8) $2 "$build/bench/readme_echo_server" 0 8 >"$fifo" 2>/dev/null & ;;
  esac
  pid=$!
  exec 3<"$fifo"
  read -r ior <&3
  if [ "$4" = omni ]; then
    $3 "$build/tests/interop/omni_echo_client" "$ior" bench-add "$1" \
      >/dev/null 2>&1
  else
    $3 "$build/bench/Twoway_Cost_Bench" --ior "$ior" --calls "$1" \
      >/dev/null 2>&1
  fi
  "$build/tests/interop/omni_echo_client" "$ior" shutdown >/dev/null
  cat <&3 >/dev/null
  exec 3<&-
  wait "$pid" || true
  rm -f "$fifo"
}
omni_pair() { pair "$1" "$2" "$3" omni; }

# The same as ours() for omniORB's client and server.
omni() {
  local server="$work/omni_server.$1" client="$work/omni_client.$1"
  omni_pair "$1" "valgrind --tool=callgrind --callgrind-out-file=$server" \
    "valgrind --tool=callgrind --callgrind-out-file=$client"
  echo "$(total "$client") $(total "$server") $(locks "$client")" \
    "$(locks "$server")"
}

# The system calls of omniORB's client making $1 calls and of its server:
# the lines strace writes, one a call.
omni_syscalls() {
  local server="$work/omni_st_server.$1" client="$work/omni_st_client.$1"
  omni_pair "$1" "strace -f -ff -o $server" "strace -f -ff -o $client"
  echo "$(cat "$client".* | wc -l) $(cat "$server".* | wc -l)"
  rm -f "$client".* "$server".*
}

# The README's server making $1 calls for our client: the server's
# instructions and mutex acquisitions.
readme() {
  local out="$work/readme.$1"
  pair "$1" "valgrind --tool=callgrind --callgrind-out-file=$out" "" readme
  echo "$(total "$out") $(locks "$out")"
}

# The system calls of the README's server answering $1 calls.
readme_syscalls() {
  local out="$work/readme_st.$1"
  pair "$1" "strace -f -ff -o $out" "" readme
  cat "$out".* | wc -l
  rm -f "$out".*
}

# Futex calls and context switches of server $2 (omni, readme or readme8)
# answering $1 calls of one client.
futexes() {
  local out="$work/perf.$2.$1"
  pair "$1" "perf stat -x, -o $out -e syscalls:sys_enter_futex,context-switches" \
    "" "$2"
  awk -F, '/futex/ {f = $1} /context-switches/ {c = $1} END {print f, c}' \
    "$out"
}

per_call() { echo $((($2 - $1) / (many - few))); }

# Tenths: per_call10 few many gives ten times the per-call difference.
per_call10() { echo $(((($2 - $1) * 10) / (many - few))); }
tenths() { printf "%d.%d" $(($1 / 10)) $(($1 % 10)); }

read -r rs1 rl1 <<<"$(readme $few)"
read -r rs2 rl2 <<<"$(readme $many)"
readme_server=$(per_call "$rs1" "$rs2")
printf "README's server (orb->run(), one thread), our client (default): server %d instructions per call\n" \
  "$readme_server"
printf "README's server: mutex acquisitions per call: %s\n" \
  "$(tenths "$(per_call10 "$rl1" "$rl2")")"
if command -v strace >/dev/null; then
  rsc1=$(readme_syscalls $few)
  rsc2=$(readme_syscalls $many)
  printf "README's server: system calls per call: %s\n" \
    "$(tenths "$(per_call10 "$rsc1" "$rsc2")")"
fi

for strategy in rw default; do
  read -r oc1 os1 ol1 osl1 <<<"$(ours $strategy $few)"
  read -r oc2 os2 ol2 osl2 <<<"$(ours $strategy $many)"
  our_client=$(per_call "$oc1" "$oc2")
  our_server=$(per_call "$os1" "$os2")
  printf "ours (%s), the tests' loop server: client %d, server %d, together %d instructions per call\n" \
    $strategy "$our_client" "$our_server" $((our_client + our_server))
  printf "ours (%s): mutex acquisitions per call: client %s, server %s\n" \
    $strategy "$(tenths "$(per_call10 "$ol1" "$ol2")")" \
    "$(tenths "$(per_call10 "$osl1" "$osl2")")"
  if command -v strace >/dev/null; then
    read -r sc1 ss1 <<<"$(our_syscalls $strategy $few)"
    read -r sc2 ss2 <<<"$(our_syscalls $strategy $many)"
    printf "ours (%s): system calls per call: client %s, server %s\n" \
      $strategy "$(tenths "$(per_call10 "$sc1" "$sc2")")" \
      "$(tenths "$(per_call10 "$ss1" "$ss2")")"
  fi
done

# The POA's own share: the same calls with the servant behind the key
# adapter.
read -r kc1 ks1 _ _ <<<"$(ours default $few key)"
read -r kc2 ks2 _ _ <<<"$(ours default $many key)"
key_server=$(per_call "$ks1" "$ks2")
printf "ours (default) through the key adapter: server %d; the POA's share %d instructions per call\n" \
  "$key_server" $((our_server - key_server))

if [ -x "$build/tests/interop/omni_echo_server" ]; then
  read -r mc1 ms1 ml1 msl1 <<<"$(omni $few)"
  read -r mc2 ms2 ml2 msl2 <<<"$(omni $many)"
  omni_client=$(per_call "$mc1" "$mc2")
  omni_server=$(per_call "$ms1" "$ms2")
  echo "omniORB: client $omni_client, server $omni_server," \
    "together $((omni_client + omni_server)) instructions per call"
  echo "omniORB: mutex acquisitions per call:" \
    "client $(tenths "$(per_call10 "$ml1" "$ml2")")," \
    "server $(tenths "$(per_call10 "$msl1" "$msl2")")"
  if command -v strace >/dev/null; then
    read -r msc1 mss1 <<<"$(omni_syscalls $few)"
    read -r msc2 mss2 <<<"$(omni_syscalls $many)"
    echo "omniORB: system calls per call:" \
      "client $(tenths "$(per_call10 "$msc1" "$msc2")")," \
      "server $(tenths "$(per_call10 "$mss1" "$mss2")")"
  fi
  awk -v c="$our_client" -v s="$our_server" -v oc="$omni_client" \
    -v os="$omni_server" -v r="$readme_server" 'BEGIN {
      printf "ours (default) / omniORB: client %.2f, server %.2f (the README'"'"'s %.2f), together %.2f\n",
             c / oc, s / os, r / os, (c + s) / (oc + os) }'
else
  echo "omniORB's peers were not built: no baseline"
fi

# One client's calls: futex calls and context switches of the server per
# call (not deterministic: the scheduler decides).
if perf stat -e syscalls:sys_enter_futex true >/dev/null 2>&1; then
  for server in readme readme8 omni; do
    read -r f1 c1 <<<"$(futexes $few $server)"
    read -r f2 c2 <<<"$(futexes $many $server)"
    printf "%s, one client: futex calls %s, context switches %s per call\n" \
      "$(case $server in readme) echo "README's server, one thread" ;;
         readme8) echo "README's server, eight threads" ;;
         omni) echo "omniORB's server" ;; esac)" \
      "$(tenths "$(per_call10 "$f1" "$f2")")" "$(tenths "$(per_call10 "$c1" "$c2")")"
  done
fi
