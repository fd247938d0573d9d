#!/usr/bin/env bash
# Makes the patches that bring an older release's files up to this one:
#   scripts/make-patches.sh OLD_RELEASE_FOLDER SERVER_FOLDER
# For every file of SERVER_FOLDER that also lies in OLD_RELEASE_FOLDER (the older release's game files,
# the same relative paths) and differs from it, writes SERVER_FOLDER/<path>.from-<SHA-256 of the old
# file>.zst, made by the stock zstd with the old file as its reference and its content checksum, and then
# SERVER_FOLDER/PATCHES.SHA256SUMS, every patch the folder holds as sha256sum lists them: a build without
# a key asks only for the patches it names. Run it
# once per older release players may still have, then scripts/sign-update.sh. A file over 2 GiB (zstd's
# largest window), a file the same as the old one, and a patch no smaller than the new file get none,
# and the script says so. MAKE_PATCHES_LEVEL sets zstd's level (3). SERVER_FOLDER should hold this
# release alone: a patch left from an earlier release makes that release's bytes.
set -euo pipefail

usage() {
  echo "usage: $0 OLD_RELEASE_FOLDER SERVER_FOLDER" >&2
  exit 2
}
fail() {
  echo "make-patches: $*" >&2
  exit 1
}
say() {
  printf 'make-patches: %s\n' "$*"
}

[ $# -eq 2 ] || usage
old=$1
server=$2
[ -n "$old" ] && [ -n "$server" ] || usage
[ -d "$old" ] || fail "no folder $old"
[ -d "$server" ] || fail "no folder $server"
command -v zstd >/dev/null || fail "zstd is not installed (Debian: apt-get install zstd)"
command -v sha256sum >/dev/null || fail "sha256sum is not installed (coreutils)"
level=${MAKE_PATCHES_LEVEL:-3}
[[ $level =~ ^[0-9]+$ ]] || fail "MAKE_PATCHES_LEVEL is not a number: $level"
limit=$((1 << 31))

old=$(cd -- "$old" && pwd)
server=$(cd -- "$server" && pwd)
work=$(mktemp -d "$server/.make-patches.XXXXXX") || fail "cannot make a folder in $server"
trap 'rm -rf -- "$work"' EXIT

# The smallest window log that reaches from the end of the new file back to the start of the old one.
window_log() {
  local reach=$(($1 + $2)) log=10
  while [ $((1 << log)) -lt "$reach" ] && [ "$log" -lt 31 ]; do
    log=$((log + 1))
  done
  echo "$log"
}

made=0
# Relative patterns, so that no character of the folder's own name is read as a pattern.
(cd -- "$server" && find . \( -path './.make-patches.*' -o -path './.sign-update.*' \) -prune -o -type f \
  ! -path ./info.ver ! -path ./SHA256SUMS ! -path ./SHA256SUMS.minisig ! -path ./PATCHES.SHA256SUMS \
  -printf '%P\0') >"$work/list" \
  || fail "cannot list the files below $server"
while IFS= read -r -d '' path; do
  # A patch of an earlier run is no file of the release.
  if [[ $path =~ \.from-[0-9a-f]{64}\.zst$ ]]; then
    continue
  fi
  new_file=$server/$path
  old_file=$old/$path
  [ -f "$old_file" ] || continue
  shown=$(printf '%q' "$path")
  new_size=$(stat -c %s -- "$new_file")
  old_size=$(stat -c %s -- "$old_file")
  # A patch an earlier run left under a name this release gives none would make another release's bytes,
  # which a build without a key could only tell by the frame's checksum of what it makes.
  if [ "$new_size" -gt "$limit" ] || [ "$old_size" -gt "$limit" ]; then
    if [ "$new_size" -gt "$limit" ]; then
      for stale in "$new_file".from-*.zst; do
        [ -e "$stale" ] && { rm -f -- "$stale" || fail "cannot remove $stale"; }
      done
    fi
    say "$shown: over 2 GiB, beyond what a patch can reach: no patch"
    continue
  fi
  same=no
  cmp -s -- "$old_file" "$new_file" && same=yes
  # An unchanged file is hashed only when some patch lies beside it that could be this release's.
  if [ "$same" = yes ] && ! compgen -G "$(printf '%q' "$new_file").from-*.zst" >/dev/null; then
    say "$shown: the same in both releases: no patch"
    continue
  fi
  sum=$(sha256sum -- "$old_file") || fail "cannot hash $old_file"
  sum=${sum%% *}
  sum=${sum#\\}
  patch=$new_file.from-$sum.zst
  if [ "$same" = yes ]; then
    rm -f -- "$patch" || fail "cannot remove $patch"
    say "$shown: the same in both releases: no patch"
    continue
  fi
  log=$(window_log "$old_size" "$new_size")
  zstd -q -f "-$level" --check "--long=$log" "--patch-from=$old_file" -o "$work/patch" -- "$new_file" \
    || fail "zstd could not make the patch of $shown"
  patch_size=$(stat -c %s -- "$work/patch")
  if [ "$patch_size" -ge "$new_size" ]; then
    say "$shown: the patch ($patch_size bytes) is no smaller than the file ($new_size bytes): no patch"
    rm -f -- "$work/patch" "$patch"
    continue
  fi
  chmod a+r -- "$work/patch" || fail "cannot make the patch of $shown readable to the server"
  sync -- "$work/patch" || fail "cannot flush the patch of $shown to the disk"
  mv -f -- "$work/patch" "$patch" || fail "cannot put the patch of $shown in place"
  say "$shown: patch of $patch_size bytes for $new_size from the old $old_size"
  made=$((made + 1))
done <"$work/list"
# The list of every patch the folder now holds, also those of earlier runs for other old releases, put in
# place in one step so that a server never offers half of it.
(cd -- "$server" && find . \( -path './.make-patches.*' -o -path './.sign-update.*' \) -prune -o -type f \
  -regextype posix-extended -regex '.*[^/]\.from-[0-9a-f]{64}\.zst' -printf '%P\0') >"$work/patches" \
  || fail "cannot list the patches below $server"
LC_ALL=C sort -z "$work/patches" >"$work/sorted" || fail "cannot sort the list of patches"
(cd -- "$server" && xargs -0 -r -a "$work/sorted" sha256sum --) >"$work/PATCHES.SHA256SUMS" \
  || fail "cannot hash the patches below $server"
chmod a+r -- "$work/PATCHES.SHA256SUMS" || fail "cannot make the list of patches readable to the server"
sync -- "$work/PATCHES.SHA256SUMS" || fail "cannot flush the list of patches to the disk"
mv -f -- "$work/PATCHES.SHA256SUMS" "$server/PATCHES.SHA256SUMS" || fail "cannot put the list of patches in place"
sync -- "$server" || fail "cannot flush $server to the disk"
listed=$(tr -cd '\0' <"$work/sorted" | wc -c)
say "$made patches from $old written in $server; $listed listed in $server/PATCHES.SHA256SUMS"
