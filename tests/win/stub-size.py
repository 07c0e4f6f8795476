#!/usr/bin/python3
"""Size of a launcher stub without its icon images.

  stub-size.py --stub KelbStub.exe --limit BYTES
  stub-size.py --stub KelbStub.exe --report

The figure is the file size minus the data of the RT_ICON resources (the
icon's images, which the build draws and kelb-pack may replace with the
product's own). It prints the figure and the raw size of every section, then
with --limit exits 1 when the figure is above BYTES; with --report it only
prints. Either way a stub without icon images, or one pefile cannot read,
fails: its figure would mean nothing.
"""
import argparse
import os
import sys

import pefile

RT_ICON = 3


def icon_image_bytes(pe):
    total = count = 0
    if not hasattr(pe, 'DIRECTORY_ENTRY_RESOURCE'):
        return total, count
    for res_type in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if res_type.id != RT_ICON:
            continue
        for name in res_type.directory.entries:
            for lang in name.directory.entries:
                total += lang.data.struct.Size
                count += 1
    return total, count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--stub', required=True)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument('--limit', type=int)
    mode.add_argument('--report', action='store_true')
    args = parser.parse_args()

    file_size = os.path.getsize(args.stub)
    try:
        pe = pefile.PE(args.stub)
    except pefile.PEFormatError as err:
        print(f'stub-size: {args.stub}: not a PE image: {err}')
        return 1
    icons, count = icon_image_bytes(pe)
    figure = file_size - icons

    print(f'{args.stub}: {file_size} bytes, icon images {icons} ({count}), without them {figure}')
    for section in pe.sections:
        name = section.Name.rstrip(b'\0').decode('ascii', 'replace')
        print(f'  {name:<8} raw {section.SizeOfRawData:7d}  virtual {section.Misc_VirtualSize:7d}')

    if count == 0:
        print('stub-size: no RT_ICON resources: the build draws the icon, so this is not the stub it makes')
        return 1
    if args.report:
        print(f'stub-size: {figure} bytes without the icon images (reported, no limit for this build)')
        return 0
    if figure > args.limit:
        print(f'stub-size: {figure} bytes without the icon images, {figure - args.limit} over the limit of {args.limit}')
        return 1
    print(f'stub-size: {figure} bytes without the icon images, {args.limit - figure} under the limit of {args.limit}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
