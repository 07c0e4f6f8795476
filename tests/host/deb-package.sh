#!/bin/sh
# The Debian package, installed into a scratch root as dpkg would unpack it:
# its metadata declares the libraries kelb-pack needs, it holds the tool, the
# manual page and both stubs, and the installed kelb-pack packs a launcher
# with the stub it finds beside itself.
#
#   deb-package.sh kelb_<version>_amd64.deb
# Exits 77 (skipped) when the package has not been built (./kelb package).
set -u
deb=$1
if [ ! -f "$deb" ]; then
  echo "no $deb: build it with ./kelb package"
  exit 77
fi
failed=0
bad() { echo "DEB-MISMATCH: $*"; failed=1; }

# Far from any build tree, so that only the installed stubs can be found.
root=$(mktemp -d "${TMPDIR:-/tmp}/kelb-deb.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root/inst" || { echo "DEB-MISMATCH: dpkg-deb -x failed"; exit 1; }

echo "Package: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) $(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in libssl3 libmsi0 libglib2.0-0 libzip4 libpugixml1v5 libyaml-cpp0.7; do
  case ", $depends," in *", $dep,"*) ;; *) bad "Depends does not name $dep" ;; esac
done
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || bad "not an amd64 package"

tool=$root/inst/usr/bin/kelb-pack
for f in usr/bin/kelb-pack usr/share/man/man1/kelb-pack.1.gz \
         usr/share/kelb/KelbStub-x86.exe usr/share/kelb/KelbStub-amd64.exe; do
  [ -f "$root/inst/$f" ] || bad "the package has no /$f"
done
[ -x "$tool" ] || { echo "DEB-MISMATCH: kelb-pack is not installed"; exit 1; }
gzip -t "$root/inst/usr/share/man/man1/kelb-pack.1.gz" || bad "the manual page is not gzipped"
dpkg-deb -c "$deb" | grep -q 'kelb-pack-raw' && bad "the package carries kelb-pack-raw"
# A sanitizer build is a test build and must not be shipped.
ldd "$tool" | grep -q 'libasan\|libclang_rt\|libubsan' && bad "the packaged kelb-pack is built with sanitizers"
nm -D "$tool" 2>/dev/null | grep -q '__asan_\|__ubsan_' && bad "the packaged kelb-pack is built with sanitizers"

# Every library the tool needs comes from a package the package depends on.
for lib in $(objdump -p "$tool" | awk '/NEEDED/ { print $2 }'); do
  owner=$(dpkg -S "*/$lib" 2>/dev/null | grep '^[^ ]*:amd64: ' | head -n 1 | cut -d: -f1)
  echo "needs $lib from ${owner:-?}"
  case ", $depends," in
    *", $owner,"*) ;;
    *) bad "kelb-pack needs $lib (from ${owner:-an unknown package}), which Depends does not name" ;;
  esac
done

# The installed tool packs a launcher with the installed stub of each kind:
# a package built by wixl, which it reads with the libmsi it depends on; a
# file that is no database it refuses.
fixtures=$(cd "$(dirname "$0")/../fixtures/msi" && pwd)
wixl -a x86 -D ProgramFiles=ProgramFilesFolder -D Win64=no -D Name="Kelb Deb Test" -D Version=1.0.0 \
     -D Manufacturer=Corvane -D UpgradeCode="{6D1E7F1C-5B0A-4C51-9A5F-2F4B1C8E0A06}" -D Scope=perMachine \
     -o "$root/Product.msi" "$fixtures/product.wxs" || bad "wixl failed"
printf 'not really an installer database\n' >"$root/Text.msi"
"$tool" build --arch amd64 --out "$root/text.exe" --package all:"$root/Text.msi" 2>"$root/err"
rc=$?
cat "$root/err"
[ $rc -eq 2 ] || bad "the installed kelb-pack packed a text file named .msi (exit $rc, not 2)"
grep -q "is not a Windows Installer database" "$root/err" || bad "the refusal does not say the file is no database"
for arch in x86 amd64; do
  if "$tool" build --arch $arch --out "$root/Setup-$arch.exe" --package all:"$root/Product.msi"; then
    out=$("$tool" list "$root/Setup-$arch.exe") || bad "kelb-pack list Setup-$arch.exe failed"
    echo "$out"
    echo "$out" | grep -q 'Product.msi' || bad "the $arch launcher does not list Product.msi"
    echo "$out" | grep -qw "$arch" || bad "the $arch launcher is not listed as $arch"
    echo "$out" | grep -q 'product:      Kelb Deb Test' || bad "the $arch launcher does not list the product"
  else
    bad "the installed kelb-pack --arch $arch failed"
  fi
done
# And it is that stub it found: without it, it finds none.
rm "$root/inst/usr/share/kelb/KelbStub-x86.exe"
"$tool" build --arch x86 --out "$root/none.exe" --package all:"$root/Product.msi" 2>"$root/err"
rc=$?
cat "$root/err"
[ $rc -eq 2 ] || bad "without the installed x86 stub kelb-pack exited with $rc, not 2"
[ -e "$root/none.exe" ] && bad "without a stub kelb-pack still wrote a launcher"

echo "package size: $(stat -c %s "$deb") bytes"
exit $failed
