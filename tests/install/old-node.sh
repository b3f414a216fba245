#!/usr/bin/env bash
# On a Debian 12 whose only Node is Debian's own (18), bootstrap provides the
# Node the front end's lock needs and the front end builds. Debian's nodejs,
# libnode108 and the modules it loads from /usr/share/nodejs are unpacked into
# a scratch folder and laid over /usr in a mount namespace of this test's own;
# a copy of the working tree bootstraps and builds there.
#   tests/install/old-node.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovane-old-node.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Debian's own builds (+dfsg), not a newer nodejs another repository installed.
debian_version() {
  apt-cache madison "$1" | awk -F'|' '$2 ~ /dfsg/ { gsub(/ /, "", $2); print $2; exit }'
}
# A machine whose packages all came with its image may have no lists yet.
if [[ -z $(debian_version nodejs) ]]; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
fi
packages=()
for package in nodejs libnode108; do
  version=$(debian_version "$package")
  [[ -n $version ]] || { echo "old-node: no Debian version of $package in apt's lists" >&2; exit 1; }
  packages+=("$package=$version")
done
packages+=(node-acorn node-cjs-module-lexer node-undici)
mkdir "$scratch/debs"
# apt's download user (_apt) writes into the folder.
chmod 0711 "$scratch"
chmod 0777 "$scratch/debs"
(cd "$scratch/debs" && apt-get download -q "${packages[@]}")
for deb in "$scratch"/debs/*.deb; do dpkg-deb -x "$deb" "$scratch/debian"; done

# The working tree as it stands, without what builds and installs add.
mkdir "$scratch/repo"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -c) | tar -x -C "$scratch/repo"

inside=$(cat <<'EOF'
set -euo pipefail
mount -t overlay overlay -o "lowerdir=$SCRATCH/debian/usr:/usr" /usr
export PATH=/usr/bin:$PATH
system=$(node --version)
echo "old-node: the system's node is $(command -v node) $system"
[[ $system == v18.* ]] || { echo "old-node: Debian's Node 18 is not first on PATH" >&2; exit 1; }
cd "$SCRATCH/repo"
# The front end target runs bootstrap first.
make --no-print-directory frontend
provided=$(build/node/bin/node --version)
echo "old-node: bootstrap provided build/node/bin/node $provided, npm $(build/node/bin/npm --version)"
[[ -z $(scripts/provide-node --unmet "$provided") ]]
[[ $(node --version) == "$system" ]]
test -s frontend/dist/index.html
echo "old-node: the front end built with $provided beside the system's $system"
EOF
)
# As root a mount namespace of its own; otherwise a user namespace maps us to root in it.
unshare_flags=(-m --propagation private)
[[ $(id -u) -eq 0 ]] || unshare_flags=(-r "${unshare_flags[@]}")
SCRATCH=$scratch unshare "${unshare_flags[@]}" bash -c "$inside"
