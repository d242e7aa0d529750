#!/usr/bin/env python3
"""The export check's parse of the installed headers, over a header with
one declaration of each kind (tests/fixtures/exports)."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, 'installed_declarations.py')
FIXTURE = os.path.join(HERE, 'fixtures', 'exports')


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, os.path.join(FIXTURE, 'include')] + list(args),
                          capture_output=True, text=True)


class InstalledDeclarations(unittest.TestCase):
    def test_lists_what_needs_a_symbol(self):
        done = run()
        self.assertEqual(done.returncode, 0, done.stderr)
        listed = {tuple(line.split()[:2]) for line in done.stdout.splitlines()}
        self.assertEqual(listed, {
            ('function', 'Exported'), ('function', 'MarkedNotDefined'), ('function', 'Unmarked'),
            ('variable', 'SAMPLE_MSG'), ('variable', 'unmarkedPointer'), ('variable', 'sampleCallback'),
            ('function', 'Named'), ('definition', 'definedInHeader'),
            ('function', 'sample_detail::InNamespace'), ('function', 'sample_v1::Versioned'),
            ('member', 'Unexported::OutOfLine'),
            ('member', 'Exported_::Exported_'), ('member', 'Exported_::~Exported_'),
            ('member', 'Exported_::operator='), ('member', 'Exported_::Missing'),
            ('member', 'Exported_::WithDefault'),
            ('static-member', 'Exported_::kCount'), ('member', 'Exported_::Nested::Member'),
            ('member', 'Exported_::Hidden'),
            ('class', 'Unexported'), ('class', 'Exported_'), ('class', 'Exported_::Nested'),
        })

    def test_reports_each_fault_with_its_line(self):
        done = run('--symbols', os.path.join(FIXTURE, 'symbols.txt'))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(sorted(done.stdout.splitlines()), sorted([
            'dxsdmstep/sample.h:9: function MarkedNotDefined is declared but not exported',
            'dxsdmstep/sample.h:10: function Unmarked is not marked DXSDMSTEP_API',
            'dxsdmstep/sample.h:16: variable unmarkedPointer is not marked DXSDMSTEP_API',
            'dxsdmstep/sample.h:20: definedInHeader is defined in an installed header without inline or const',
            'dxsdmstep/sample.h:38: member Unexported::OutOfLine is not marked DXSDMSTEP_API',
            'dxsdmstep/sample.h:36: class Unexported has members defined in the library but is not marked'
            ' DXSDMSTEP_API',
            'dxsdmstep/sample.h:50: member Exported_::Missing is declared but not exported',
            'dxsdmstep/sample.h:51: member Exported_::WithDefault is declared but not exported',
        ]))

    def test_a_clean_library_passes(self):
        symbols = os.path.join(os.environ.get('TMPDIR', '/tmp'), 'installed_declarations_all.txt')
        with open(os.path.join(FIXTURE, 'symbols.txt')) as f:
            base = f.read()
        with open(symbols, 'w') as f:
            f.write(base + 'MarkedNotDefined(int)\nExported_::Missing(int)\nExported_::WithDefault(Plain const&, int)\n')
        try:
            done = run('--symbols', symbols)
        finally:
            os.remove(symbols)
        # Only the faults of marking remain.
        self.assertEqual(done.returncode, 1)
        self.assertNotIn('not exported', done.stdout)
        self.assertEqual(len(done.stdout.splitlines()), 5, done.stdout)


if __name__ == '__main__':
    unittest.main()
