#!/usr/bin/env bash
# Signs an update's server folder for updaters built with a public key:
#   scripts/sign-update.sh SERVER_FOLDER SECRET_KEY
# writes SERVER_FOLDER/SHA256SUMS, as sha256sum writes it, over info.ver and every other file below the
# folder (paths relative to it with "/", sorted by their bytes, links followed as the web server does),
# then signs it with minisign's default prehashed signature into SERVER_FOLDER/SHA256SUMS.minisig. Both
# are made in a folder of the script's own beside them and renamed into place, so a server never offers
# half a list. A key made with "minisign -G -W" signs without a question; any other asks its password.
set -euo pipefail

usage() {
  echo "usage: $0 SERVER_FOLDER SECRET_KEY" >&2
  exit 2
}
fail() {
  echo "sign-update: $*" >&2
  exit 1
}

[ $# -eq 2 ] || usage
folder=$1
key=$2
[ -n "$folder" ] || usage
[ -n "$key" ] || usage
[ -d "$folder" ] || fail "no folder $folder"
[ -f "$key" ] || fail "no secret key file $key (make one with: minisign -G -W -p update.pub -s update.key)"
[ -r "$key" ] || fail "cannot read the secret key file $key"
[ -f "$folder/info.ver" ] || fail "$folder has no info.ver: not an update's server folder"
command -v minisign >/dev/null || fail "minisign is not installed (Debian: apt-get install minisign)"
command -v sha256sum >/dev/null || fail "sha256sum is not installed (coreutils)"

key=$(cd "$(dirname -- "$key")" && pwd)/$(basename -- "$key")
cd -- "$folder"

# Named so that the listing leaves it out, also one that a killed run left behind.
work=$(mktemp -d ./.sign-update.XXXXXX) || fail "cannot make a folder in $folder"
trap 'rm -rf -- "$work"' EXIT

find -L . -path './.sign-update.*' -prune -o -type f ! -path ./SHA256SUMS ! -path ./SHA256SUMS.minisig \
  -printf '%P\0' >"$work/list" || fail "cannot list every file below $folder"
LC_ALL=C sort -z "$work/list" >"$work/sorted" || fail "cannot sort the list of files"
count=$(tr -cd '\0' <"$work/sorted" | wc -c)
xargs -0 -r -a "$work/sorted" sha256sum -- >"$work/SHA256SUMS" || fail "cannot hash the files below $folder"

minisign -S -s "$key" -m "$work/SHA256SUMS" || fail "minisign could not sign with $key"
chmod a+r "$work/SHA256SUMS" "$work/SHA256SUMS.minisig" || fail "cannot make the list readable to the server"
sync -- "$work/SHA256SUMS" "$work/SHA256SUMS.minisig" || fail "cannot flush the list to the disk"
mv -f -- "$work/SHA256SUMS" SHA256SUMS || fail "cannot put SHA256SUMS in place"
mv -f -- "$work/SHA256SUMS.minisig" SHA256SUMS.minisig || fail "cannot put SHA256SUMS.minisig in place"
sync -- . || fail "cannot flush $folder to the disk"
echo "sign-update: $count files listed in $folder/SHA256SUMS, signed in $folder/SHA256SUMS.minisig"
