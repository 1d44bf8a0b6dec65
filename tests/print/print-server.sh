#!/usr/bin/env bash
# A CUPS scheduler of the printing tests' own, so that they never touch the
# machine's print system, its configuration or its default printer.
#
#   print-server.sh start DIR   starts it in DIR with the PDF queue
#                               "OxilumePDF" (cups-pdf) as its default
#   print-server.sh stop DIR    stops it and removes DIR
#
# Clients reach it through CUPS_SERVER=DIR/cups.sock only; it listens on no
# network port. The queue's device is "cups-pdf:/oxilume-tests": cups-pdf
# reads /etc/cups/cups-pdf-oxilume-tests.conf, which does not exist, so it
# runs on its built-in settings and writes to /var/spool/cups-pdf/<user>
# whatever the machine's own cups-pdf.conf says.
#
# cups-pdf runs as root only, so the scheduler must too: as root, or through
# sudo without a password. DIR must lie where the print filters (user lp)
# can reach it, such as under /tmp.
set -uo pipefail

QUEUE=OxilumePDF
DEVICE=cups-pdf:/oxilume-tests
PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
dir=$2
case "$dir" in /*) ;; *) echo "print-server: DIR must be absolute" >&2; exit 2 ;; esac

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then SUDO=(sudo -n); else
    echo "print-server: cups-pdf runs as root only: run the tests as root or with sudo (no password)" >&2
    exit 1
  fi
fi

export CUPS_SERVER="$dir/cups.sock"

stop() {
  [ -e "$dir" ] || return 0
  if [ -L "$dir" ] || [ ! -d "$dir" ]; then
    echo "print-server: $dir is not a folder of ours" >&2
    return 1
  fi
  local pid
  pid=$(cat "$dir/cupsd.pid" 2>/dev/null || true)
  # Only the scheduler of this folder: after a restart of the machine the
  # number may belong to another process.
  if [ -n "$pid" ] && ! tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$dir/etc/cupsd.conf"; then
    pid=""
  fi
  if [ -n "$pid" ] && "${SUDO[@]}" kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 100); do
      "${SUDO[@]}" kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if "${SUDO[@]}" kill -0 "$pid" 2>/dev/null; then
      echo "print-server: the scheduler ($pid) did not stop" >&2
      return 1
    fi
  fi
  "${SUDO[@]}" rm -rf "$dir"
}

scheduler_up() { lpstat -r 2>/dev/null | grep -q "is running"; }

start() {
  local tool
  for tool in lpstat lpadmin cupsenable cupsaccept pdftotext; do
    command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || {
      echo "print-server: $tool is missing (run scripts/install-deps.sh)" >&2; return 1; }
  done
  [ -x /usr/sbin/cupsd ] || { echo "print-server: /usr/sbin/cupsd is missing (package cups)" >&2; return 1; }
  [ -e /usr/lib/cups/backend/cups-pdf ] || {
    echo "print-server: the cups-pdf backend is missing (printer-driver-cups-pdf)" >&2; return 1; }

  # A server left over from an interrupted run goes first.
  stop || return 1
  "${SUDO[@]}" mkdir -m 0755 "$dir" || return 1
  "${SUDO[@]}" mkdir -p "$dir/etc" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" || return 1

  "${SUDO[@]}" tee "$dir/etc/cups-files.conf" >/dev/null <<EOF || return 1
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
SystemGroup root
EOF
  "${SUDO[@]}" tee "$dir/etc/cupsd.conf" >/dev/null <<EOF || return 1
LogLevel warn
Listen $dir/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

  # In the foreground of a process of its own, its output in the log: an
  # inherited output pipe would keep the test runner waiting.
  "${SUDO[@]}" setsid /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
  echo $! | "${SUDO[@]}" tee "$dir/cupsd.pid" >/dev/null
  for _ in $(seq 1 120); do
    scheduler_up && break
    sleep 0.25
  done
  if ! scheduler_up; then
    echo "print-server: the scheduler did not start" >&2
    "${SUDO[@]}" cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null | tail -n 30 >&2
    return 1
  fi

  local model=(-P "$PPD")
  if [ ! -f "$PPD" ]; then
    local name
    name=$(lpinfo -m 2>/dev/null | awk 'tolower($0) ~ /cups-pdf/ && tolower($0) !~ /noopt/ { print $1; exit }')
    [ -n "$name" ] || { echo "print-server: no cups-pdf printer model found" >&2; return 1; }
    model=(-m "$name")
  fi
  # lpadmin's warning that printer drivers are deprecated says nothing here.
  lpadmin -p "$QUEUE" -E -v "$DEVICE" "${model[@]}" 2>/dev/null || {
    echo "print-server: the queue $QUEUE could not be made" >&2; return 1; }
  # A4: the page footer stands 11.27 in below the printable area's top, which
  # fits an A4 page (11.69 in) but not a Letter page (11 in).
  # The PDF the program submits goes to PostScript for cups-pdf and back. The
  # default converter turns the fonts into Type 3 glyphs without their text;
  # poppler's cairo converter keeps the embedded fonts and their text.
  lpadmin -p "$QUEUE" -o PageSize=A4 -o media=A4 -o pdftops-renderer-default=pdftocairo || return 1
  lpadmin -d "$QUEUE" || return 1
  cupsenable "$QUEUE" && cupsaccept "$QUEUE" || return 1

  lpstat -d | grep -q "$QUEUE" || { echo "print-server: $QUEUE is not the default printer" >&2; return 1; }
  lpstat -p "$QUEUE" | grep -q "enabled" || { echo "print-server: $QUEUE is not enabled" >&2; return 1; }
  echo "print-server: CUPS_SERVER=$CUPS_SERVER, default printer $QUEUE writes to /var/spool/cups-pdf/<user>"
}

case "$action" in
  start) start || { stop; exit 1; } ;;
  stop) stop ;;
  *) usage ;;
esac
