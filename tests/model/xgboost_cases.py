#!/usr/bin/env python3
"""Trains small XGBoost models and writes, for each case NAME, into OUTDIR:

  NAME.json      the model (Booster.save_model)
  NAME.rows      the rows to score: one line per row, the features' values as
                 Python's repr of a double ("nan" for a missing value)
  NAME.expected  per row: the leaf index of every tree (pred_leaf=True), then
                 "|", then Booster.predict's values for the row

The rows hold, for every split of the model, its threshold t itself, the
float32 values one step below and above t, the doubles halfway between t and
those neighbours (float32(x) rounds them to even), and a missing value, with
the other features drawn at random (some of them missing too).

Exits 77 when xgboost or numpy cannot be imported.
"""
import json
import os
import sys

try:
    import numpy as np
    import xgboost as xgb
except ImportError as e:  # pragma: no cover
    print("skipped: %s" % e)
    sys.exit(77)


def training_data(rng, rows, features, missing=0.15):
    X = rng.normal(size=(rows, features))
    X[rng.random(X.shape) < missing] = np.nan
    return X


def probe_rows(booster, features, rng, limit=400):
    """Rows on and around every threshold of the model."""
    model = json.loads(booster.save_raw("json"))
    gb = model["learner"]["gradient_booster"]
    trees = (gb["gbtree"] if gb["name"] == "dart" else gb)["model"]["trees"]
    splits = []
    for tree in trees:
        for left, index, cond in zip(tree["left_children"], tree["split_indices"], tree["split_conditions"]):
            if left != -1:
                splits.append((index, np.float32(cond)))
    rows = []
    for index, t in splits:
        below = np.nextafter(t, np.float32(-np.inf))
        above = np.nextafter(t, np.float32(np.inf))
        values = [float(t), float(below), float(above),
                  (float(t) + float(below)) / 2, (float(t) + float(above)) / 2, float("nan")]
        for v in values:
            row = rng.normal(size=features)
            row[rng.random(features) < 0.2] = np.nan
            row[index] = v
            rows.append(row)
    rng.shuffle(rows)
    return np.array(rows[:limit])


def write_case(outdir, name, booster, rows, names):
    booster.save_model(os.path.join(outdir, name + ".json"))
    dm = xgb.DMatrix(rows, missing=np.nan, feature_names=names)
    leaves = booster.predict(dm, pred_leaf=True).reshape(len(rows), -1)
    pred = booster.predict(dm).reshape(len(rows), -1)
    with open(os.path.join(outdir, name + ".rows"), "w") as f:
        for row in rows:
            f.write(" ".join(repr(float(v)) for v in row) + "\n")
    with open(os.path.join(outdir, name + ".expected"), "w") as f:
        for leaf, p in zip(leaves, pred):
            f.write(" ".join(str(int(v)) for v in leaf) + " | " + " ".join(repr(float(v)) for v in p) + "\n")


def main():
    outdir = sys.argv[1]
    rng = np.random.default_rng(29)
    features = 5
    X = training_data(rng, 600, features)
    signal = np.nan_to_num(X[:, 0]) + 0.5 * np.nan_to_num(X[:, 1]) * np.nan_to_num(X[:, 2]) - np.isnan(X[:, 3])
    classes3 = np.digitize(signal, [-0.5, 0.5])
    cases = [
        ("regression", {"objective": "reg:squarederror", "max_depth": 4}, signal, 20),
        ("binary", {"objective": "binary:logistic", "max_depth": 3}, (signal > 0).astype(int), 15),
        ("logitraw", {"objective": "binary:logitraw", "max_depth": 3, "base_score": 0.3}, (signal > 0).astype(int), 10),
        ("reg_logistic", {"objective": "reg:logistic", "max_depth": 3}, 1 / (1 + np.exp(-signal)), 10),
        ("softprob", {"objective": "multi:softprob", "num_class": 3, "max_depth": 3}, classes3, 8),
        ("softmax", {"objective": "multi:softmax", "num_class": 3, "max_depth": 2}, classes3, 5),
        ("dart", {"objective": "binary:logistic", "booster": "dart", "rate_drop": 0.4, "max_depth": 3,
                  "seed": 3}, (signal > 0).astype(int), 12),
        ("forest", {"objective": "reg:squarederror", "num_parallel_tree": 3, "subsample": 0.7,
                    "colsample_bynode": 0.6, "max_depth": 5, "eta": 1}, signal, 2),
    ]
    for name, params, label, rounds in cases:
        names = ["x%d" % i for i in range(features)] if name == "binary" else None
        dtrain = xgb.DMatrix(X, label=label, missing=np.nan, feature_names=names)
        booster = xgb.train(dict(params, nthread=1), dtrain, rounds)
        rows = probe_rows(booster, features, rng)
        write_case(outdir, name, booster, rows, names)
    # A model whose file is in UBJSON.
    xgb.train({"max_depth": 1}, xgb.DMatrix(X, label=signal), 1).save_model(os.path.join(outdir, "model.ubj"))


if __name__ == "__main__":
    main()
