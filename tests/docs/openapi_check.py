#!/usr/bin/env python3
"""Every recorded answer of veltar2000-http against docs/openapi.yaml.

    openapi_check.py OPENAPI.yaml RECORDS

RECORDS holds one line per call, TAB-separated: method, path (with its
query), HTTP status, content type, and the file holding the body. An answer
fails when its path and method are not described, its status is not listed,
its media type is not the one described, or its JSON body does not match the
schema. Exit status 77 when python3-yaml or python3-jsonschema is missing.
"""
import json
import re
import sys
import warnings
from urllib.parse import urlsplit

try:
    import jsonschema
    import yaml
except ImportError as e:
    print(f"SKIP: {e} (packages python3-yaml, python3-jsonschema)")
    sys.exit(77)
# Newer jsonschema prefers another reference library; Debian's takes this one.
warnings.filterwarnings("ignore", category=DeprecationWarning)


def operation(doc, method, path):
    """The operation describing METHOD PATH: an exact path first, then a
    template whose {name} stands for one path segment."""
    paths = doc["paths"]
    candidates = [path] if path in paths else []
    for template in paths:
        if "{" in template:
            pattern = "^" + re.sub(r"\\\{[^}]+\\\}", "[^/]+", re.escape(template)) + "$"
            if re.match(pattern, path):
                candidates.append(template)
    for template in candidates:
        op = paths[template].get(method.lower())
        if op is not None:
            return template, op
    return None, None


def deref(doc, node):
    """Follows a $ref to a component (responses only; schemas are resolved
    by the validator)."""
    seen = 0
    while isinstance(node, dict) and "$ref" in node and seen < 10:
        target = doc
        for part in node["$ref"].lstrip("#/").split("/"):
            target = target[part]
        node, seen = target, seen + 1
    return node


def main(doc_path, records_path):
    with open(doc_path, encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    resolver = jsonschema.RefResolver.from_schema(doc)
    failures, checked = [], 0
    with open(records_path, encoding="utf-8") as f:
        records = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for method, target, status, content_type, body_file in records:
        path = urlsplit(target).path
        call = f"{method} {target} -> {status}"
        template, op = operation(doc, method, path)
        if op is None and status == "404":
            # A path the service does not have: its answer is described once.
            op, template = {"responses": {"404": {"$ref": "#/components/responses/NoEndpoint"}}}, path
        if op is None:
            failures.append(f"{call}: no such operation in the document")
            continue
        response = op.get("responses", {}).get(status)
        if response is None:
            failures.append(f"{call}: status {status} is not listed for {method} {template}")
            continue
        response = deref(doc, response)
        content = response.get("content")
        media = content_type.split(";")[0].strip()
        if not content:
            if media:
                failures.append(f"{call}: a body of {media}, the document says none")
            checked += 1
            continue
        if media not in content:
            failures.append(f"{call}: media type '{media}', the document says {sorted(content)}")
            continue
        schema = content[media].get("schema") if content[media] else None
        if schema is not None and media == "application/json":
            with open(body_file, encoding="utf-8") as b:
                text = b.read()
            try:
                body = json.loads(text)
            except ValueError:
                failures.append(f"{call}: not JSON: {text[:200]!r}")
                continue
            validator = jsonschema.Draft202012Validator(schema, resolver=resolver)
            errors = sorted(validator.iter_errors(body), key=lambda e: list(e.absolute_path))
            if errors:
                failures.append(f"{call}: {text[:300]}\n    " +
                                "\n    ".join(f"{'/'.join(map(str, e.absolute_path)) or 'body'}: {e.message}"
                                              for e in errors[:5]))
                continue
        checked += 1
    for failure in failures:
        print("FAILED:", failure)
    print(f"openapi_check: {checked} of {len(records)} answers match {doc_path}")
    return 1 if failures or not records else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
