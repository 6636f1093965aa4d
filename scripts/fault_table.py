"""Makes the fault-injection table (Markdown) from Google Test JSON reports whose tests record
the properties program, scenario, expected and observed."""
import datetime
import json
import sys


def cell(text):
    return text.replace("|", "<br>").replace("\n", " ").strip()


def main(paths):
    rows = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        for suite in report.get("testsuites", []):
            for test in suite.get("testsuite", []):
                if "scenario" not in test:
                    continue
                passed = not test.get("failures") and test.get("result") == "COMPLETED"
                rows.append((test["program"], test["scenario"], test["expected"],
                             test.get("observed", ""), "pass" if passed else "FAIL",
                             float(str(test.get("time", "0")).rstrip("s"))))
    print("# Fault injection")
    print()
    print("What the programs do when things go wrong, run against the module emulator and the")
    print("relay emulator (`sh scripts/fault-table.sh` reruns every scenario and rewrites this")
    print("file; the same scenarios run in the test suite). Each row's last column says whether")
    print("what was observed met what was expected.")
    print()
    print(f"Made on {datetime.date.today().isoformat()}.")
    print()
    print("| Program | Scenario | Expected | Observed | Result | Time (s) |")
    print("|---|---|---|---|---|---|")
    for program, scenario, expected, observed, result, seconds in rows:
        print(f"| {cell(program)} | {cell(scenario)} | {cell(expected)} | {cell(observed)} "
              f"| {result} | {seconds:.0f} |")


if __name__ == "__main__":
    main(sys.argv[1:])
