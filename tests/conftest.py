import os

import pytest
from hypothesis import HealthCheck, settings

# CI runs property tests derandomized so that a run is reproducible; set
# HYPOTHESIS_PROFILE=explore to search with fresh random seeds locally.
settings.register_profile(
    "ci", derandomize=True, max_examples=200, deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.register_profile("explore", max_examples=2000, deadline=None)
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "ci"))


def pytest_addoption(parser):
    parser.addoption("--run-slow", action="store_true", help="also run tests marked slow")


def pytest_collection_modifyitems(config, items):
    if config.getoption("--run-slow"):
        return
    skip = pytest.mark.skip(reason="slow: pass --run-slow (make test does)")
    for item in items:
        if "slow" in item.keywords:
            item.add_marker(skip)
