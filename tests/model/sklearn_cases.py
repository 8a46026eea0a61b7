#!/usr/bin/env python3
"""Fits scikit-learn forests and boosted trees and writes, for each case NAME,
into OUTDIR:

  NAME.pmml      the model as PMML, written here from the fitted trees' arrays
  NAME.rows      the rows to score, one line per row (repr of each double)
  NAME.expected  per row, "| " then predict_proba's (classifiers) or
                 predict's (regressors) values

scikit-learn compares float32(x) <= threshold with a double threshold: the
rows are float32 values (exact in a double), so that the PMML's x <= t on
the double decides the same. They hold the float32 values just below and
above every threshold, with the other features drawn at random.

Exits 77 when scikit-learn or numpy cannot be imported.
"""
import os
import sys

try:
    import numpy as np
    from sklearn.ensemble import (ExtraTreesRegressor, GradientBoostingClassifier, RandomForestClassifier,
                                  RandomForestRegressor)
except ImportError as e:  # pragma: no cover
    print("skipped: %s" % e)
    sys.exit(77)

FEATURES = ["x%d" % i for i in range(4)]


def data_dictionary(classes):
    out = ['<DataDictionary>']
    for f in FEATURES:
        out.append('<DataField name="%s" optype="continuous" dataType="double"/>' % f)
    if classes is None:
        out.append('<DataField name="y" optype="continuous" dataType="double"/>')
    else:
        out.append('<DataField name="y" optype="categorical" dataType="string">')
        out += ['<Value value="%s"/>' % c for c in classes]
        out.append('</DataField>')
    out.append('</DataDictionary>')
    return out


def mining_schema():
    return (['<MiningSchema>'] + ['<MiningField name="%s"/>' % f for f in FEATURES] +
            ['<MiningField name="y" usageType="target"/>', '</MiningSchema>'])


def tree_model(tree, function, classes=None, scale=None):
    """A TreeModel of one fitted tree; `scale` multiplies regression leaves."""
    t = tree.tree_
    out = ['<TreeModel functionName="%s" missingValueStrategy="nullPrediction">' % function]
    out += mining_schema()

    def node(i, predicate):
        left, right = t.children_left[i], t.children_right[i]
        if left == -1:
            value = t.value[i]
            if classes is None:
                v = value[0][0] if scale is None else scale * value[0][0]
                out.append('<Node id="%d" score="%r">' % (i, float(v)))
                out.append(predicate)
            else:
                counts = value[0]
                total = counts.sum()
                out.append('<Node id="%d" score="%s">' % (i, classes[int(np.argmax(counts))]))
                out.append(predicate)
                for c, n in zip(classes, counts):
                    out.append('<ScoreDistribution value="%s" recordCount="%r" probability="%r"/>'
                               % (c, float(n), float(n / total)))
            out.append('</Node>')
            return
        out.append('<Node id="%d">' % i)
        out.append(predicate)
        f, thr = FEATURES[t.feature[i]], float(t.threshold[i])
        node(left, '<SimplePredicate field="%s" operator="lessOrEqual" value="%r"/>' % (f, thr))
        node(right, '<SimplePredicate field="%s" operator="greaterThan" value="%r"/>' % (f, thr))
        out.append('</Node>')

    node(0, '<True/>')
    out.append('</TreeModel>')
    return out


def segments(trees):
    out = []
    for i, lines in enumerate(trees):
        out += ['<Segment id="%d">' % (i + 1), '<True/>'] + lines + ['</Segment>']
    return out


def forest(est, classes):
    function = "regression" if classes is None else "classification"
    trees = [tree_model(t, function, classes) for t in est.estimators_]
    return (['<MiningModel functionName="%s">' % function] + mining_schema() +
            ['<Segmentation multipleModelMethod="average">'] + segments(trees) + ['</Segmentation>', '</MiningModel>'])


def boosted(est, classes, X):
    init = est._raw_predict_init(X[:1])[0]
    k_count = est.estimators_.shape[1]
    out = ['<MiningModel functionName="classification">'] + mining_schema()
    out.append('<Segmentation multipleModelMethod="modelChain">')
    for k in range(k_count):
        trees = [tree_model(t, "regression", None, est.learning_rate) for t in est.estimators_[:, k]]
        out += ['<Segment id="sum%d">' % k, '<True/>', '<MiningModel functionName="regression">']
        out += mining_schema()
        out += ['<Output><OutputField name="margin%d" feature="predictedValue"/></Output>' % k]
        out += ['<Segmentation multipleModelMethod="sum">'] + segments(trees) + ['</Segmentation>']
        out += ['</MiningModel>', '</Segment>']
    out += ['<Segment id="link">', '<True/>']
    if k_count == 1:
        out.append('<RegressionModel functionName="classification" normalizationMethod="logit">')
        out += mining_schema()
        out.append('<RegressionTable targetCategory="%s" intercept="%r">' % (classes[1], float(init[0])))
        out.append('<NumericPredictor name="margin0" coefficient="1"/></RegressionTable>')
        out.append('<RegressionTable targetCategory="%s" intercept="0"/>' % classes[0])
    else:
        out.append('<RegressionModel functionName="classification" normalizationMethod="softmax">')
        out += mining_schema()
        for k in range(k_count):
            out.append('<RegressionTable targetCategory="%s" intercept="%r">' % (classes[k], float(init[k])))
            out.append('<NumericPredictor name="margin%d" coefficient="1"/></RegressionTable>' % k)
    out += ['</RegressionModel>', '</Segment>', '</Segmentation>', '</MiningModel>']
    return out


def probe_rows(est_trees, X, rng, limit=300):
    rows = []
    for tree in est_trees:
        t = tree.tree_
        for i in range(t.node_count):
            if t.children_left[i] == -1:
                continue
            thr = t.threshold[i]
            below = np.float32(thr)
            while float(below) > thr:
                below = np.nextafter(below, np.float32(-np.inf))
            above = np.nextafter(below, np.float32(np.inf))
            for v in (below, above):
                row = X[rng.integers(len(X))].copy()
                row[t.feature[i]] = v
                rows.append(row)
    rng.shuffle(rows)
    return np.array(rows[:limit], dtype=np.float32).astype(np.float64)


def write_case(outdir, name, lines, rows, values):
    with open(os.path.join(outdir, name + ".pmml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PMML xmlns="http://www.dmg.org/PMML-4_4" version="4.4">\n')
        f.write("\n".join(lines) + "\n</PMML>\n")
    with open(os.path.join(outdir, name + ".rows"), "w") as f:
        for row in rows:
            f.write(" ".join(repr(float(v)) for v in row) + "\n")
    with open(os.path.join(outdir, name + ".expected"), "w") as f:
        for v in values:
            f.write("| " + " ".join(repr(float(x)) for x in np.atleast_1d(v)) + "\n")


def main():
    outdir = sys.argv[1]
    rng = np.random.default_rng(29)
    X = rng.normal(size=(400, len(FEATURES))).astype(np.float32)
    signal = X[:, 0] + 0.5 * X[:, 1] * X[:, 2] - 0.3 * X[:, 3]
    y2 = (signal > 0).astype(int)
    y3 = np.digitize(signal, [-0.5, 0.5])
    cases = [
        ("random_forest_classifier", RandomForestClassifier(n_estimators=8, max_depth=5, random_state=1), y3),
        ("random_forest_regressor", RandomForestRegressor(n_estimators=8, max_depth=6, random_state=1), signal),
        ("extra_trees_regressor", ExtraTreesRegressor(n_estimators=6, max_depth=6, random_state=1), signal),
        ("boosted_binary", GradientBoostingClassifier(n_estimators=12, max_depth=3, random_state=1), y2),
        ("boosted_multiclass", GradientBoostingClassifier(n_estimators=6, max_depth=3, random_state=1), y3),
    ]
    for name, est, y in cases:
        est.fit(X, y)
        classifier = hasattr(est, "classes_")
        classes = [str(c) for c in est.classes_] if classifier else None
        if isinstance(est, GradientBoostingClassifier):
            lines = data_dictionary(classes) + boosted(est, classes, X)
            trees = list(est.estimators_.ravel())
        else:
            lines = data_dictionary(classes) + forest(est, classes)
            trees = est.estimators_
        rows = probe_rows(trees, X, rng)
        values = est.predict_proba(rows) if classifier else est.predict(rows)
        write_case(outdir, name, lines, rows, values)


if __name__ == "__main__":
    main()
