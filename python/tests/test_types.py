"""The package's type annotations hold: Debian's mypy over mgdump_cluster."""
import os
import subprocess
import sys
import unittest

PACKAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "mgdump_cluster")


class TypesTest(unittest.TestCase):
    def test_mypy_finds_nothing(self):
        # Dask is not annotated (its Client, LocalCluster and as_completed may be
        # called untyped); everything of the package's own is checked strictly.
        result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--allow-untyped-calls",
                                 "--ignore-missing-imports", "--no-error-summary", "--cache-dir", os.devnull, PACKAGE],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
