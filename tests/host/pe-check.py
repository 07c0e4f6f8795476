#!/usr/bin/python3
"""Checks a PE image as the Windows loader and resource lookup need it, with
pefile, a reader independent of kelb-pack: the checksum, the section layout,
the image size, the resource directory and the order and alignment of its
entries. Prints each problem found and exits 1, or prints "pe-check: OK"."""
import sys

import pefile

RES, SEC, RELOC = 2, 4, 5


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def check(path):
    problems = []
    pe = pefile.PE(path)
    opt = pe.OPTIONAL_HEADER
    size = len(pe.__data__)
    problems += ['pefile: ' + w for w in pe.get_warnings()]

    if opt.CheckSum != pe.generate_checksum():
        problems.append(f'checksum {opt.CheckSum:#x}, computed {pe.generate_checksum():#x}')

    sa, fa = opt.SectionAlignment, opt.FileAlignment
    expect_va = align(opt.SizeOfHeaders, sa)
    last_raw_end = opt.SizeOfHeaders
    for s in pe.sections:
        name = s.Name.rstrip(b'\0').decode('latin-1')
        span = s.Misc_VirtualSize or s.SizeOfRawData
        if s.VirtualAddress != expect_va:
            problems.append(f'section {name} at {s.VirtualAddress:#x}, expected {expect_va:#x}')
        expect_va = align(s.VirtualAddress + span, sa)
        if s.SizeOfRawData:
            if s.PointerToRawData % fa or s.SizeOfRawData % fa:
                problems.append(f'section {name}: file data not aligned to {fa:#x}')
            if s.PointerToRawData < last_raw_end or s.PointerToRawData + s.SizeOfRawData > size:
                problems.append(f'section {name}: file data overlaps or lies past the end')
            last_raw_end = s.PointerToRawData + s.SizeOfRawData
    if opt.SizeOfImage != expect_va:
        problems.append(f'SizeOfImage {opt.SizeOfImage:#x}, expected {expect_va:#x}')

    dirs = opt.DATA_DIRECTORY
    if dirs[SEC].VirtualAddress or dirs[SEC].Size:
        problems.append('a security directory (signature) is left')
    res = dirs[RES]
    holders = [s for s in pe.sections if s.VirtualAddress == res.VirtualAddress]
    if len(holders) != 1 or holders[0].Misc_VirtualSize != res.Size:
        problems.append('the resource directory is not exactly one section')
    elif holders[0].Name.rstrip(b'\0') != b'.rsrc':
        problems.append('the resource section is not named .rsrc')
    if [s.Name.rstrip(b'\0') for s in pe.sections].count(b'.rsrc') != 1:
        problems.append('not exactly one section is named .rsrc')
    reloc = dirs[RELOC]
    if reloc.Size and not any(s.contains_rva(reloc.VirtualAddress) and
                              s.contains_rva(reloc.VirtualAddress + reloc.Size - 1) for s in pe.sections):
        problems.append('the base relocations lie outside the sections')

    def check_dir(directory, level):
        entries = directory.entries
        named = [e for e in entries if e.name is not None]
        if entries[:len(named)] != named:
            problems.append(f'level {level}: a numbered entry before a named one')
        keys = [str(e.name).upper() for e in named]
        # Upper-cased text sorts like upper-cased UTF-16 for these names.
        if keys != sorted(keys):
            problems.append(f'level {level}: names out of order: {keys}')
        ids = [e.id for e in entries[len(named):]]
        if ids != sorted(ids) or len(set(ids)) != len(ids):
            problems.append(f'level {level}: numbers out of order: {ids}')
        for e in entries:
            if level < 2:
                check_dir(e.directory, level + 1)
            else:
                data = e.data.struct
                if data.OffsetToData % 8:
                    problems.append(f'resource data at {data.OffsetToData:#x} is not 8-byte aligned')
                if not (res.VirtualAddress <= data.OffsetToData and
                        data.OffsetToData + data.Size <= res.VirtualAddress + res.Size):
                    problems.append(f'resource data at {data.OffsetToData:#x} lies outside the resource section')
                if e.data.struct.get_file_offset() % 4:
                    problems.append('a resource data entry is not 4-byte aligned')

    if hasattr(pe, 'DIRECTORY_ENTRY_RESOURCE'):
        check_dir(pe.DIRECTORY_ENTRY_RESOURCE, 0)
    else:
        problems.append('no resources')
    return problems


def main():
    problems = check(sys.argv[1])
    for p in problems:
        print('pe-check: ' + p)
    if problems:
        return 1
    print('pe-check: OK')
    return 0


if __name__ == '__main__':
    sys.exit(main())
