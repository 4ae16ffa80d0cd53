# Sourced by the scripts that build test packages: the constants of
# test_packages.h (which the tests include), and Kestrilon 5.0.0.1 with a
# file of random bytes in it, to make a package of a given size.
#   kx_package_value NAME          the value of the constant NAME
#   kx_padded_package MSI BYTES    builds MSI; its folder also receives the
#                                  payload and the sources wixl reads
kx_packages_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

kx_package_value() {
  local v
  v=$(sed -n "s/^inline constexpr wchar_t $1\[\] = L\"\(.*\)\";\$/\1/p" "$kx_packages_dir/test_packages.h")
  [ -n "$v" ] || { echo "no $1 in $kx_packages_dir/test_packages.h" >&2; return 1; }
  printf '%s' "$v"
}

kx_padded_package() {
  local msi=$1 bytes=$2 dir
  dir=$(dirname "$msi")
  mkdir -p "$dir"
  head -c "$bytes" /dev/urandom > "$dir/payload.bin"
  # wixl looks the packaged files up relative to the folder it runs in.
  cp "$kx_packages_dir/kestrilon.wxs" "$kx_packages_dir/kestrilon.txt" "$dir/"
  (cd "$dir" && wixl -a x86 -o "$(basename "$msi")" -D ProductCode="$(kx_package_value kKx5001ProductCode)" \
     -D Version="$(kx_package_value kKx5001Version)" -D Name=Kestrilon \
     -D UpgradeCode="$(kx_package_value kUpgradeCode)" -D ComponentCode="$(kx_package_value kComponentCode)" \
     -D Payload=payload.bin kestrilon.wxs)
}
