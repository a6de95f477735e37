#!/usr/bin/env python3
"""Helpers of scripts/package.sh that must give the same bytes on every run.

  package.py zip OUT.zip FOLDER EPOCH     FOLDER's files (its own name as the top folder) in name order, each dated
                                          EPOCH (seconds, UTC), executables 0755 and other files 0644
  package.py readme README.md OUT.txt     the user's part of the README as plain text with CRLF line ends
"""

import os
import re
import sys
import time
import zipfile

# The README's sections a user of the packages needs; the rest is for developers of the program.
USER_SECTIONS = ('Install', 'Command-line tools', 'Live link to a host', 'Samples')


def make_zip(out, folder, epoch):
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]  # a zip file cannot date anything before 1980
    top = os.path.basename(os.path.normpath(folder))
    files = []
    for base, dirs, names in os.walk(folder):
        dirs.sort()
        files += [os.path.join(base, n) for n in names]
    with zipfile.ZipFile(out + '.part', 'w') as archive:
        for path in sorted(files, key=lambda p: os.path.relpath(p, folder)):
            info = zipfile.ZipInfo(top + '/' + os.path.relpath(path, folder).replace(os.sep, '/'), stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the permissions below count
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            with open(path, 'rb') as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(out + '.part', out)


def user_readme(source, out):
    text = open(source, encoding='utf-8').read()
    parts = re.split(r'^(?=## )', text, flags=re.M)
    title, intro = parts[0].split('\n', 1)
    # The opening paragraph that says what the program is, wherever it stands in the first part.
    about = [p.strip() for p in intro.split('\n\n') if p.strip().startswith('Ombrel is ')]
    kept = [title.lstrip('# ').strip() + '\n' + '=' * len(title.lstrip('# ').strip()) + '\n'] + about
    for part in parts[1:]:
        heading = part.split('\n', 1)[0][3:].strip()
        if heading in USER_SECTIONS:
            kept.append(part.strip())
    body = '\n\n'.join(k.strip() for k in kept) + '\n'
    # Pictures do not show in a text file, and a user runs the programs from where the package put them, not from
    # the build folders.
    body = re.sub(r'^!\[.*\n\n?', '', body, flags=re.M)
    body = re.sub(r'^[^\n]*built natively \(`build/[^\n]*\n\n', '', body, flags=re.M)
    body = re.sub(r' \(built natively, `build/[^`]*`\)', '', body)
    body = re.sub(r'build/(linux|windows)/(tools|editor)/', '', body)
    with open(out, 'wb') as f:
        f.write(body.replace('\r\n', '\n').replace('\n', '\r\n').encode('utf-8'))


def main(args):
    if args[:1] == ['zip'] and len(args) == 4:
        make_zip(args[1], args[2], args[3])
    elif args[:1] == ['readme'] and len(args) == 3:
        user_readme(args[1], args[2])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])
