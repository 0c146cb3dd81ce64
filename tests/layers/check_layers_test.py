#!/usr/bin/env python3
"""scripts/check-layers passes a tree whose includes and links go downwards and fails each way up."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(sys.argv.pop(1)) if len(sys.argv) > 1 else \
    pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

# A tree of one library per layer, each including and linking the one below it.
BASE_TREE = {
    "base/common/CMakeLists.txt": "velk_library(velk_common)\n",
    "base/common/text.hpp": "#pragma once\n",
    "model/requests/CMakeLists.txt": "velk_library(velk_requests DEPS velk_common)\n",
    "model/requests/req.hpp": '#include "base/common/text.hpp"\n',
    "vault/store/CMakeLists.txt": "velk_library(velk_store DEPS velk_requests velk_common)\n",
    "vault/store/store.hpp": '#include "model/requests/req.hpp"\n',
    "app/core/CMakeLists.txt": "velk_library(velk_core DEPS velk_store)\n",
    "app/core/services.hpp": '#include "vault/store/store.hpp"\n',
    "platform/shell/CMakeLists.txt": "velk_library(velk_shell DEPS velk_core)\n",
    "platform/shell/shell.cpp": '#include "app/core/services.hpp"\n',
    "startup/CMakeLists.txt": "add_executable(velk-wallet main.cpp)\n"
                              "target_link_libraries(velk-wallet PRIVATE velk_shell velk_core)\n",
    "startup/main.cpp": '#include "platform/shell/shell.hpp"\n#include "app/core/services.hpp"\n',
    "tests/core/CMakeLists.txt": "velk_test(core_tests DEPS velk_core)\n",
    "tests/core/t.cpp": '#include "startup/x.hpp"\n',
}


def run(changes):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for rel, text in {**BASE_TREE, **changes}.items():
            path = root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_goes_downwards_passes(self):
        code, out = run({})
        self.assertEqual(code, 0, out)

    def test_each_way_up_fails(self):
        cases = {
            "the vault includes the application": (
                {"vault/store/store.hpp": '#include "app/core/services.hpp"\n'}, "vault/store/store.hpp:1"),
            "the model includes the vault": (
                {"model/requests/req.hpp": '#include "vault/store/store.hpp"\n'}, "model/requests/req.hpp:1"),
            "the application includes the platform": (
                {"app/core/services.hpp": '#  include "platform/shell/shell.hpp"\n'}, "app/core/services.hpp:1"),
            "a layer includes test code": (
                {"app/core/services.hpp": '#include "tests/core/fixture.hpp"\n'}, "includes test code"),
            "the application links the platform": (
                {"app/core/CMakeLists.txt": "velk_library(velk_core DEPS velk_store velk_shell)\n"},
                "target velk_core ('app') links velk_shell"),
            "the vault links the application": (
                {"vault/store/CMakeLists.txt": "velk_library(velk_store DEPS velk_requests)\n"
                                              "target_link_libraries(velk_store PUBLIC velk_core)\n"},
                "target velk_store ('vault') links velk_core"),
        }
        for name, (changes, expected) in cases.items():
            with self.subTest(name):
                code, out = run(changes)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
