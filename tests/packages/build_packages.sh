#!/usr/bin/env bash
# Builds the Windows Installer packages of the install tests into OUT_DIR:
#
#   build_packages.sh OUT_DIR
#
# Their product codes, versions, names and file names come from
# test_packages.h beside this script, which the tests include. Every package
# is built with wixl from kestrilon.wxs; kx-noversion.msi then loses its
# ProductVersion row through msibuild, and the two 3.3.9.9 packages whose
# removal fails or is cancelled carry a custom action of removal_actions.js. Afterwards each package's Property
# table is read back with msiinfo and checked against the header, so the
# script fails when a package is not what the tests expect.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build_packages.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

source "$here/package_values.sh"
# The value of the constant NAME in the header.
value() { kx_package_value "$1" || exit 1; }

# build FILE PRODUCT_CODE VERSION NAME [extra wixl arguments...]
build() {
  local file=$1 code=$2 version=$3 name=$4
  shift 4
  # wixl looks the packaged file up relative to the folder it runs in.
  (cd "$here" && wixl -a x86 -o "$out/$file" \
      -D ProductCode="$code" -D Version="$version" -D Name="$name" \
      -D UpgradeCode="$(value kUpgradeCode)" -D ComponentCode="$(value kComponentCode)" \
      "$@" kestrilon.wxs)
}

# property FILE NAME: the value of a row of the package's Property table.
property() {
  msiinfo export "$out/$1" Property | tr -d '\r' | awk -F '\t' -v p="$2" '$1 == p { print $2; found = 1 } END { exit !found }'
}

failed=0
# check FILE NAME EXPECTED
check() {
  local got
  got=$(property "$1" "$2") || got="<no row>"
  if [ "$got" != "$3" ]; then
    echo "build_packages.sh: $1: $2 is '$got', expected '$3'" >&2
    failed=1
  fi
}

for p in Kx3399 Kx3400 Kx5001 Props Name255 Name300 Kx3399Fail Kx3399Cancel; do
  name=Kestrilon
  case $p in Name255|Name300) name=$(value k${p}ProductName) ;; esac
  extra=()
  [ "$p" = Props ] && extra=(-D Props=1 -D PropsComponentCode="$(value kPropsRegistryComponentCode)")
  [ "$p" = Kx3399Fail ] && extra=(-D RemovalCall=Fail)
  [ "$p" = Kx3399Cancel ] && extra=(-D RemovalCall=Cancel)
  build "$(value k${p}File)" "$(value k${p}ProductCode)" "$(value k${p}Version)" "$name" "${extra[@]}"
  check "$(value k${p}File)" ProductCode "$(value k${p}ProductCode)"
  check "$(value k${p}File)" ProductVersion "$(value k${p}Version)"
  check "$(value k${p}File)" ProductName "$name"
  check "$(value k${p}File)" UpgradeCode "$(value kUpgradeCode)"
done

# The removal's custom action: the function it calls, and only on removal.
for p in Fail Cancel; do
  file=$(value kKx3399${p}File)
  row=$(msiinfo export "$out/$file" CustomAction | tr -d '\r' | awk -F '\t' '$1 == "KxRemoval" { print $3 "/" $4 }')
  [ "$row" = "KxRemovalScript/$p" ] || { echo "build_packages.sh: $file: removal action is '$row'" >&2; failed=1; }
  when=$(msiinfo export "$out/$file" InstallExecuteSequence | tr -d '\r' | awk -F '\t' '$1 == "KxRemoval" { print $2 }')
  [ "$when" = 'REMOVE="ALL" AND NOT KXFORCE' ] || { echo "build_packages.sh: $file: removal action runs when '$when'" >&2; failed=1; }
done

noversion=$(value kNoVersionFile)
build "$noversion" "$(value kNoVersionProductCode)" 5.0.0.4 Kestrilon
msibuild "$out/$noversion" -q "DELETE FROM \`Property\` WHERE \`Property\` = 'ProductVersion'"
check "$noversion" ProductCode "$(value kNoVersionProductCode)"
check "$noversion" ProductVersion "<no row>"

notpkg=$(value kNotAPackageFile)
printf 'This is a text file with an .msi name; it is not a Windows Installer package.\r\n' > "$out/$notpkg"
if msiinfo tables "$out/$notpkg" >/dev/null 2>&1; then
  echo "build_packages.sh: $notpkg opens as a package" >&2
  failed=1
fi

[ "$failed" = 0 ] || exit 1
echo "packages built in $out:"
ls "$out"
