# Sourced by the measuring scripts: a figure means little without the load it was taken under.
#   print_load WHEN         "load WHEN: <1, 5 and 15-minute averages> on <n> processors"
#   choose_processor LIST   sets `pin` (a taskset command) and `figure_note` (empty, or what the figures lack):
#                           LIST when given ("all": no pinning), else the processor that was the
#                           most idle over one second, when it was idle enough.

# Below this share of idle time a processor's figures depend on its neighbours more than on the app.
measure_idle_enough=90

print_load() {
  read -r one five fifteen _ </proc/loadavg
  echo "load $1: $one $five $fifteen (1, 5, 15 minutes) on $(nproc) processors"
}

# "<processor> <idle per mille>" for each processor, over one second.
processor_idleness() {
  local before after
  before="$(grep '^cpu[0-9]' /proc/stat)"
  sleep 1
  after="$(grep '^cpu[0-9]' /proc/stat)"
  awk 'NR == FNR { idle[$1] = $5 + $6; total[$1] = 0; for (i = 2; i <= 9; i++) total[$1] += $i; next }
       { t = -total[$1]; for (i = 2; i <= 9; i++) t += $i
         if (t > 0) printf "%s %d\n", substr($1, 4), 1000 * ($5 + $6 - idle[$1]) / t }' \
    <(echo "$before") <(echo "$after")
}

choose_processor() {
  pin=()
  figure_note=""
  if [ "${1:-}" = all ]; then
    figure_note="not pinned to a processor"
    echo "processors: all, as asked; $figure_note"
    return
  fi
  if [ -n "${1:-}" ]; then
    pin=(taskset -c "$1")
    echo "processors: $1, as asked"
    return
  fi
  local best
  best="$(processor_idleness | sort -k2,2nr -k1,1n | head -n 1)"
  local processor="${best% *}" idle="${best#* }"
  pin=(taskset -c "$processor")
  if [ "$idle" -ge $((measure_idle_enough * 10)) ]; then
    echo "processor: $processor, the most idle ($((idle / 10)) % idle over one second)"
  else
    figure_note="not comparable: no processor was $measure_idle_enough % idle (the most idle, $processor, was $((idle / 10)) %)"
    echo "processor: $processor, the most idle; $figure_note"
  fi
}
