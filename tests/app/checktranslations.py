#!/usr/bin/env python3
"""Fails when a text of the code has no finished Chinese translation.

Runs lupdate over the sources into a copy of the committed translation source, so that texts
added or changed since the last update show up as unfinished, and lists every such message.

    checktranslations.py <lupdate> <source root> <ts file> <work dir> <dir>...
"""
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path


def main():
    lupdate, root, ts, work, *dirs = sys.argv[1:]
    work = Path(work)
    work.mkdir(parents=True, exist_ok=True)
    copy = work / Path(ts).name
    shutil.copyfile(ts, copy)
    subprocess.run([lupdate, '-silent', '-locations', 'none', '-no-obsolete', '-I', root, *dirs,
                    '-ts', str(copy)], cwd=root, check=True)

    problems = []
    for context in ElementTree.parse(copy).getroot().iter('context'):
        name = context.findtext('name')
        for message in context.iter('message'):
            source = message.findtext('source')
            translation = message.find('translation')
            kind = translation.get('type') if translation is not None else 'missing'
            if kind in ('vanished', 'obsolete'):
                continue
            texts = [translation.text or ''] if translation is not None else ['']
            if translation is not None and message.get('numerus') == 'yes':
                texts = [form.text or '' for form in translation.iter('numerusform')]
            if kind in ('unfinished', 'missing') or not all(t.strip() for t in texts):
                problems.append(f'{name}: "{source}"')
    if problems:
        print('Texts without a finished translation in', ts)
        for problem in problems:
            print('   ', problem)
        print('Run the update_translations target and translate them.')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
