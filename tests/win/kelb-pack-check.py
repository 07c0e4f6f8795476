#!/usr/bin/env python3
"""kelb-pack under the Windows loader: packs kelb-pack-probe.exe with
kelb-pack and kelb-pack-raw and runs the results under Wine, where the probe
finds its own resources with FindResourceExW and prints their sizes and
hashes. These must be the bytes given, and the probe's own resources must be
what they were before packing.

  kelb-pack-check.py --kelb-pack K --kelb-pack-raw R --probe P --work DIR -- WINE-RUN...
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys


def fnv(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xffffffff
    return h


def line(name, data):
    return f'RCDATA/{name} {len(data)} {fnv(data):08x}'


def run_probe(wine_run, exe, args):
    """The probe's lines under Wine; its exit code is checked by wine-run."""
    env = dict(os.environ, KELB_EXPECT_EXIT='0')
    result = subprocess.run(wine_run + [exe] + args, capture_output=True, env=env, timeout=120)
    out = result.stdout.decode('utf-8', 'replace').replace('\r\n', '\n')
    if result.returncode != 0:
        sys.exit(f'kelb-pack-check: {os.path.basename(exe)} failed ({result.returncode}):\n{out}'
                 f'{result.stderr.decode("utf-8", "replace")}')
    return out.splitlines()


def expect_lines(what, got, expected):
    if got != expected:
        print(f'kelb-pack-check: {what}: lines differ')
        for g, e in zip(got + [''] * len(expected), expected + [''] * len(got)):
            print(f'  got {g!r:50} expected {e!r}')
        sys.exit(1)
    print(f'kelb-pack-check: {what}: {len(got)} resources as expected')


def msi_payload(work, arch, size, rng):
    """A Windows Installer package built by wixl (kelb-pack reads every .msi
    it packs), followed by random bytes up to SIZE: a compound file is read
    by its sectors, and nothing reads past the last one."""
    wxs = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fixtures', 'msi', 'product.wxs')
    out = os.path.join(work, 'product-%s.msi' % arch)
    wide = arch == 'x64'
    subprocess.run(['wixl', '-a', arch, '-D', 'ProgramFiles=' + ('ProgramFiles64Folder' if wide else 'ProgramFilesFolder'),
                    '-D', 'Win64=' + ('yes' if wide else 'no'), '-D', 'Name=Kelb Probe', '-D', 'Version=1.0.0',
                    '-D', 'Manufacturer=Corvane', '-D', 'UpgradeCode={6D1E7F1C-5B0A-4C51-9A5F-2F4B1C8E0A07}',
                    '-D', 'Scope=perMachine', '-o', out, wxs], check=True)
    data = open(out, 'rb').read()
    os.remove(out)
    return data + rng.randbytes(size - len(data))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--kelb-pack', required=True)
    parser.add_argument('--kelb-pack-raw', required=True)
    parser.add_argument('--probe', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('wine_run', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    wine_run = args.wine_run[1:] if args.wine_run[:1] == ['--'] else args.wine_run

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    rng = random.Random(20240613)
    payloads = {'Product-amd64.msi': msi_payload(args.work, 'x64', 65536, rng),
                'Product-x86.msi': msi_payload(args.work, 'x86', 65537, rng),
                'common.cab': rng.randbytes(3 * 1024 * 1024 + 1)}
    for name, data in payloads.items():
        with open(os.path.join(args.work, name), 'wb') as f:
            f.write(data)

    own = run_probe(wine_run, args.probe, ['--own'])
    if len(own) != 5 or any(l.endswith('missing') for l in own):
        sys.exit(f'kelb-pack-check: the unpacked probe lacks its own resources: {own}')

    # What kelb-pack makes: manifest, headers, payloads.
    packed = os.path.join(args.work, 'probe-packed.exe')
    selectors = [('amd64', 3), ('x86', 2), ('all', 1)]
    cmd = [args.kelb_pack, '--stub', args.probe, '--out', packed]
    for (sel, _), name in zip(selectors, payloads):
        cmd += ['--package', f'{sel}:{os.path.join(args.work, name)}']
    subprocess.run(cmd, check=True)
    names = ['MANIFEST'] + [f'HDR_{i:02d}' for i in range(3)] + [f'BIN_{i:02d}' for i in range(3)]
    expected = own + [line('MANIFEST', b'KelbInstV1'.ljust(15, b'\0') + bytes([3]))]
    for i, ((_, arch), name) in enumerate(zip(selectors, payloads)):
        header = struct.pack('<I28s224s', arch, f'BIN_{i:02d}'.encode(), name.encode())
        expected.append(line(f'HDR_{i:02d}', header))
    expected += [line(f'BIN_{i:02d}', data) for i, data in enumerate(payloads.values())]
    expect_lines('kelb-pack', run_probe(wine_run, packed, ['--own'] + names), expected)

    # Signed after packing (a self-signed code-signing certificate made here,
    # kept only in the work directory): the loader still finds every package
    # with its bytes, and osslsigncode accepts the signature.
    cert, key = os.path.join(args.work, 'cert.pem'), os.path.join(args.work, 'key.pem')
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '2',
                    '-subj', '/CN=Kelb Test Publisher', '-addext', 'extendedKeyUsage=codeSigning',
                    '-keyout', key, '-out', cert], check=True, capture_output=True)
    signed = os.path.join(args.work, 'probe-signed.exe')
    subprocess.run(cmd[:3] + ['--out', signed] + cmd[5:] + ['--sign-cert', cert, '--sign-key', key], check=True)
    subprocess.run(['osslsigncode', 'verify', '-CAfile', cert, '-in', signed], check=True, capture_output=True)
    expect_lines('kelb-pack, signed', run_probe(wine_run, signed, ['--own'] + names), expected)

    # Exact resources from kelb-pack-raw: an empty one, and names whose
    # order tests the directory sort against the loader's binary search.
    raw = os.path.join(args.work, 'probe-raw.exe')
    raw_names = ['A', 'AB', 'ABC', 'A1', 'B', 'HDR_00', 'HDR_7', 'HDR_123', 'BIN_00', 'X', 'Y1', 'Z',
                 'a0', 'M', 'MANIFEST', 'MANIFEST2', 'Q', 'R', 'S9', 'T']
    raw_data = {n: rng.randbytes(rng.randrange(0, 300)) for n in raw_names}
    raw_data['BIN_00'] = b''
    cmd = [args.kelb_pack_raw, '--stub', args.probe, '--out', raw]
    for n, data in raw_data.items():
        cmd += ['--rcdata-hex', f'{n}={data.hex()}']
    subprocess.run(cmd, check=True)
    # Lookups ignore case: ask in lower case.
    expected = own + [line(n.lower(), data) for n, data in raw_data.items()]
    expect_lines('kelb-pack-raw', run_probe(wine_run, raw, ['--own'] + [n.lower() for n in raw_names]), expected)
    return 0


if __name__ == '__main__':
    sys.exit(main())
