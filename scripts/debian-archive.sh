# SPDX-License-Identifier: MIT
# Sourced by the scripts that fetch packages from Debian suites the machine
# does not use (unstable's yyjson, the backports' libcurl). They reach only
# the Debian archive this machine's apt already uses, through an apt state
# of their own: the machine's sources, pins and lists stay as they are.

# The main Debian archive in the machine's apt sources (not the security
# one); nothing when there is none.
archive_uri() {
  local f
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' "$f"
    done
  } | grep -v -- '-security' | head -n 1
}

# private_apt_download DIR SUITE PACKAGE...: downloads the .deb files of
# PACKAGE... (a name, or NAME/SUITE) from SUITE into DIR, which also holds the
# apt state. Runs apt as the calling user, who needs no privileges for it;
# it takes only that state's locks, never the system apt's, so another
# install running meanwhile does not stand in its way.
private_apt_download() {
  local dir=$1 suite=$2 uri
  shift 2
  uri=$(archive_uri)
  if [ -z "$uri" ]; then
    echo "no Debian archive found in the apt configuration" >&2
    return 1
  fi
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" \
    >"$dir/sources.list"
  local apt=(apt-get -q -o "Dir::Etc::sourcelist=$dir/sources.list" -o "Dir::Etc::sourceparts=-"
             -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
             -o "APT::Sandbox::User=$(id -un)")
  "${apt[@]}" update >/dev/null && (cd "$dir" && "${apt[@]}" download "$@" >/dev/null)
}
