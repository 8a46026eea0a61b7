#!/usr/bin/env python3
"""The models and rows of bench/model_scoring.sh, written into OUTDIR:

  rows.csv           id, x0 ... x19: ROWS rows of float32 values (exact in a
                     double: XGBoost and scikit-learn both compare float32(x))
  xgb.json           XGBoost, binary:logistic, 500 trees of depth 6
  xgb.expected       per row, Booster.predict (the probability of class 1)
  forest.pmml        scikit-learn RandomForestClassifier, 300 trees of at most
                     100 leaves (depth unbounded), two classes, written as PMML
                     by tests/model/sklearn_cases.py
  forest.expected    per row, predict_proba (two values)
  large.json         XGBoost, binary:logistic, 2,000 trees of depth 8
  large.expected     per row, Booster.predict
  predict.txt        "name seconds": the library's own predict time on the
                     rows, one thread

Usage: model_scoring.py OUTDIR [ROWS]
"""
import os
import sys
import time

import numpy as np
import xgboost as xgb
from sklearn.ensemble import RandomForestClassifier

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "model"))
import sklearn_cases  # noqa: E402  (the PMML writer of the tests)

FEATURES = ["x%d" % i for i in range(20)]


def make_data(rng, rows):
    X = rng.normal(size=(rows, len(FEATURES))).astype(np.float32).astype(np.float64)
    signal = (X[:, 0] + 0.8 * X[:, 1] * X[:, 2] - 0.5 * X[:, 3] ** 2 + np.sin(2 * X[:, 4]) + 0.3 * X[:, 5:10].sum(axis=1)
              + 0.5 * rng.normal(size=rows))
    return X, (signal > 0).astype(int)


def boosted(outdir, name, X, y, rows, rounds, depth, timings):
    dtrain = xgb.DMatrix(X, label=y, feature_names=FEATURES)
    params = {"objective": "binary:logistic", "max_depth": depth, "eta": 0.1, "nthread": 2, "tree_method": "hist",
              "max_bin": 1024, "seed": 29}
    booster = xgb.train(params, dtrain, rounds)
    booster.save_model(os.path.join(outdir, name + ".json"))
    booster.set_param({"nthread": 1})
    dm = xgb.DMatrix(rows, feature_names=FEATURES)
    t0 = time.perf_counter()
    p = booster.predict(dm)
    timings.append((name, time.perf_counter() - t0))
    with open(os.path.join(outdir, name + ".expected"), "w") as f:
        f.writelines("%r\n" % float(v) for v in p)


def forest(outdir, X, y, rows, timings):
    est = RandomForestClassifier(n_estimators=300, max_leaf_nodes=100, random_state=29, n_jobs=2)
    est.fit(X, y)
    est.set_params(n_jobs=1)
    t0 = time.perf_counter()
    p = est.predict_proba(rows)
    timings.append(("forest", time.perf_counter() - t0))
    classes = [str(c) for c in est.classes_]
    sklearn_cases.FEATURES = FEATURES
    lines = sklearn_cases.data_dictionary(classes) + sklearn_cases.forest(est, classes)
    with open(os.path.join(outdir, "forest.pmml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PMML xmlns="http://www.dmg.org/PMML-4_4" version="4.4">\n')
        f.write("\n".join(lines) + "\n</PMML>\n")
    with open(os.path.join(outdir, "forest.expected"), "w") as f:
        f.writelines("%r %r\n" % (float(a), float(b)) for a, b in p)


def main():
    outdir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    rng = np.random.default_rng(29)
    X, y = make_data(rng, 20000)
    rows, _ = make_data(rng, count)
    with open(os.path.join(outdir, "rows.csv"), "w") as f:
        f.write("id," + ",".join(FEATURES) + "\n")
        for i, row in enumerate(rows):
            f.write("%d,%s\n" % (i, ",".join(repr(float(v)) for v in row)))
    timings = []
    boosted(outdir, "xgb", X, y, rows, 500, 6, timings)
    forest(outdir, X, y, rows, timings)
    boosted(outdir, "large", X, y, rows, 2000, 8, timings)
    with open(os.path.join(outdir, "predict.txt"), "w") as f:
        f.writelines("%s %.3f\n" % t for t in timings)


if __name__ == "__main__":
    main()
