#!/usr/bin/env python3
"""Trains a small XGBoost classifier and writes, in the current folder,
model.json (Booster.save_model) and the rows to score (columns id, a, b, c;
NULL where a value is missing) twice: data.db, an SQLite database whose
table `rows` holds them, and rows.csv (a header line, an empty field for
NULL) for other databases. Needs python3-xgboost and numpy. See README.md,
"Models"."""
import csv
import sqlite3

import numpy as np
import xgboost as xgb

rng = np.random.default_rng(0)
X = rng.normal(size=(1000, 3))
X[rng.random(X.shape) < 0.1] = np.nan
y = (np.nan_to_num(X[:, 0]) - np.nan_to_num(X[:, 1]) > 0).astype(int)
data = xgb.DMatrix(X, label=y, feature_names=["a", "b", "c"])
xgb.train({"objective": "binary:logistic", "max_depth": 4}, data, 50).save_model("model.json")

rows = [[i] + [None if np.isnan(v) else float(v) for v in r] for i, r in enumerate(X)]
db = sqlite3.connect("data.db")
db.execute("DROP TABLE IF EXISTS rows")
db.execute("CREATE TABLE rows (id INTEGER, a REAL, b REAL, c REAL)")
db.executemany("INSERT INTO rows VALUES (?, ?, ?, ?)", rows)
db.commit()
with open("rows.csv", "w", newline="") as f:
    out = csv.writer(f)
    out.writerow(["id", "a", "b", "c"])
    out.writerows([["" if v is None else repr(v) for v in row] for row in rows])
