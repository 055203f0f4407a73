# Fetches Debian's source packages without touching the system's apt setup. Sourced by the
# scripts that build libraries for Windows; they set $work, the folder that keeps the apt state
# and the unpacked sources.

# A private apt state: the machine's own package sources as source entries, with lists and
# caches kept here, so the system's apt setup stays as it is.
apt_dir="$work/apt"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State=$apt_dir/state" -o "Dir::State::Lists=$apt_dir/state/lists"
             -o "Dir::Cache=$apt_dir/cache" -o "Dir::State::status=/var/lib/dpkg/status"
             -o "APT::Sandbox::User=root")

private_sources() {
  [ -f "$apt_dir/state/ready" ] && return
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt_dir/sources.list"
  fi
  for file in /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
  # A source without source packages does not stop the others.
  apt-get "${apt_options[@]}" update -qq || true
  touch "$apt_dir/state/ready"
}

# Unpacks Debian's source package $1 into $work and prints its folder. $2, when given, is the
# one version wanted; otherwise the newest the mirrors have.
unpacked_source() {
  local package=$1 wanted=${2:-}
  private_sources
  local folder="$work/src-$package" version versions
  if [ -n "$wanted" ]; then
    versions=$wanted
  else
    # The newest version first; a mirror that lacks it (a security update) gives an older one.
    versions=$(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq)
  fi
  for version in $versions; do
    rm -rf "$folder" && mkdir -p "$folder"
    if (cd "$folder" && apt-get "${apt_options[@]}" source -qq "$package=$version") >>"$work/apt-source.log" 2>&1; then
      echo "   from the source package $package $version" >&2
      find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return
    fi
  done
  echo "cannot fetch the source package $package${wanted:+ $wanted} (see $work/apt-source.log)" >&2
  return 1
}
