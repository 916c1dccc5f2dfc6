# Sourced by the measuring scripts: a figure means little without the load it was taken under.
#   print_load WHEN         "load WHEN: <1, 5 and 15-minute averages> on <n> processors", n the
#                           machine's online processors (the averages are the machine's, whatever
#                           processors the script itself is pinned to)
#   choose_processor LIST   sets `pin` (a taskset command), `measured_processors` (the processors the
#                           figures depend on) and `figure_note` (empty, or what the figures lack):
#                           LIST when given ("all": no pinning), else the processor that was the
#                           most idle over one second; either way marked not comparable when the
#                           processors were not idle enough.
#   start_processor_use     notes the measured processors' time now
#   end_processor_use TICKS prints how busy they were since, and how much of it was other work
#                           than the TICKS (clock ticks) the measured program used; marks the
#                           figures not comparable when other work took too much of them
#   start_measuring_display WORK
#                           starts Xvfb on the first free display, or on the one
#                           NIMBREL_MEASURE_DISPLAY names (":63") when several people measure on
#                           one machine; sets `xvfb_pid` and exports DISPLAY
# Below this share of idle time a processor's figures depend on its neighbours more than on the app.
measure_idle_enough=90

print_load() {
  read -r one five fifteen _ </proc/loadavg
  # Not nproc: under taskset it counts only the processors this script may use.
  echo "load $1: $one $five $fifteen (1, 5, 15 minutes) on $(grep -c '^processor' /proc/cpuinfo) processors"
}

start_measuring_display() {
  local work="$1"
  case "${NIMBREL_MEASURE_DISPLAY:-}" in
    "")
      Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
      xvfb_pid=$!
      for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
      export DISPLAY=":$(cat "$work/display")"
      ;;
    :[0-9]|:[0-9][0-9]|:[0-9][0-9][0-9])
      # A server of the run before may still be going away.
      for _ in $(seq 1 100); do [ -e "/tmp/.X${NIMBREL_MEASURE_DISPLAY#:}-lock" ] || break; sleep 0.05; done
      Xvfb "$NIMBREL_MEASURE_DISPLAY" -screen 0 1440x900x24 -nolisten tcp 2>/dev/null &
      xvfb_pid=$!
      for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X${NIMBREL_MEASURE_DISPLAY#:}" ] && break; sleep 0.05; done
      kill -0 "$xvfb_pid" 2>/dev/null || { echo "display $NIMBREL_MEASURE_DISPLAY is taken" >&2; exit 1; }
      export DISPLAY="$NIMBREL_MEASURE_DISPLAY"
      ;;
    *) echo "NIMBREL_MEASURE_DISPLAY takes a display such as :63" >&2; exit 2 ;;
  esac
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

# The processor numbers of a taskset list such as "0-2,5".
processor_numbers() {
  local part
  local -a parts
  IFS=, read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ "$part" =~ ^([0-9]+)-([0-9]+)$ ]]; then
      seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ "$part" =~ ^[0-9]+$ ]]; then
      echo "$part"
    fi
  done
}

# The mean idle per mille of the processors $@ (all when none) over one second.
mean_idleness() {
  processor_idleness | awk -v wanted="$*" 'BEGIN { n = split(wanted, w, " "); for (i = 1; i <= n; i++) keep[w[i]] = 1 }
    (n == 0 || ($1 in keep)) { sum += $2; count++ } END { printf "%d\n", count ? sum / count : 0 }'
}

choose_processor() {
  pin=()
  figure_note=""
  measured_processors=""
  local idle
  if [ "${1:-}" = all ]; then
    idle="$(mean_idleness)"
    figure_note="not pinned to a processor"
    [ "$idle" -ge $((measure_idle_enough * 10)) ] ||
      figure_note="not comparable: the processors were $((idle / 10)) % idle; not pinned to a processor"
    echo "processors: all, as asked ($((idle / 10)) % idle over one second); $figure_note"
    return
  fi
  if [ -n "${1:-}" ]; then
    pin=(taskset -c "$1")
    measured_processors="$(processor_numbers "$1" | tr '\n' ' ')"
    idle="$(mean_idleness $measured_processors)"
    if [ "$idle" -ge $((measure_idle_enough * 10)) ]; then
      echo "processors: $1, as asked ($((idle / 10)) % idle over one second)"
    else
      figure_note="not comparable: processors $1 were $((idle / 10)) % idle"
      echo "processors: $1, as asked; $figure_note"
    fi
    return
  fi
  local best
  best="$(processor_idleness | sort -k2,2nr -k1,1n | head -n 1)"
  local processor="${best% *}"
  idle="${best#* }"
  pin=(taskset -c "$processor")
  measured_processors="$processor"
  if [ "$idle" -ge $((measure_idle_enough * 10)) ]; then
    echo "processor: $processor, the most idle ($((idle / 10)) % idle over one second)"
  else
    figure_note="not comparable: no processor was $measure_idle_enough % idle (the most idle, $processor, was $((idle / 10)) %)"
    echo "processor: $processor, the most idle; $figure_note"
  fi
}

# "<busy ticks> <all ticks>" of the measured processors (all when none were chosen).
processor_ticks() {
  grep '^cpu[0-9]' /proc/stat | awk -v wanted="$measured_processors" '
    BEGIN { n = split(wanted, w, " "); for (i = 1; i <= n; i++) keep["cpu" w[i]] = 1 }
    n == 0 || ($1 in keep) { for (i = 2; i <= 9; i++) { all += $i; if (i != 5 && i != 6) busy += $i } }
    END { printf "%d %d\n", busy, all }'
}

start_processor_use() { processor_use_start="$(processor_ticks)"; }

end_processor_use() {
  local now busy all others named
  now="$(processor_ticks)"
  named="$(echo $measured_processors | tr ' ' ',')"
  read -r busy all <<<"$(awk -v a="$processor_use_start" -v b="$now" \
    'BEGIN { split(a, x, " "); split(b, y, " "); printf "%d %d\n", y[1] - x[1], y[2] - x[2] }')"
  [ "$all" -gt 0 ] || return 0
  # Work of other programs on the measured processors, as a share of their time.
  others=$(( (busy - ${1:-0}) * 1000 / all ))
  [ "$others" -ge 0 ] || others=0
  echo "processors ${named:-all}: $((busy * 100 / all)) % busy over the run, $((others / 10)) % of their time other work than the measured program's"
  if [ "$others" -gt $(((1000 - measure_idle_enough * 10))) ] && [[ "$figure_note" != "not comparable"* ]]; then
    figure_note="not comparable: other work took $((others / 10)) % of processors ${named:-all} over the run${figure_note:+; $figure_note}"
  fi
}
