"""The library's trace output: nothing on standard output and no trace
files unless asked; on request the lines go to Python's logging (UTF-8
text) and the files into the named folder."""

import logging
import os

import pytest

import zeltracking as zt
from conftest import read_pairs

TRACE_FILES = {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"}


def jobs(inst, pairs):
    inst.calibrate(pairs)
    inst.locate((900, 500, 1000, 600))
    zt.Tracker(inst).frame([[1, 900, 400, 960, 560]], 1)


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.mark.parametrize("model", ["pinhole", "fisheye"])
def test_silent_by_default(demo, in_tmp, capfd, caplog, model):
    caplog.set_level(logging.DEBUG)
    cam = zt.Camera.from_json(demo / ("calibration-%s.json" % model))
    with zt.Instance(cam) as inst:
        jobs(inst, read_pairs(demo / ("pairs-%s.csv" % model)))
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")
    assert not caplog.records
    assert not set(os.listdir(in_tmp)) & TRACE_FILES


def test_lines_to_logging(demo, in_tmp, capfd, caplog):
    caplog.set_level(logging.DEBUG, logger="zeltracking.library")
    with zt.Instance(trace=True) as inst:
        jobs(inst, read_pairs(demo / "pairs-pinhole.csv"))
    lines = [r.getMessage() for r in caplog.records if r.name == "zeltracking.library"]
    assert all(r.levelno == logging.DEBUG for r in caplog.records)
    assert "初始化参数" in lines  # Init's own line (the process default serves it)
    assert "---------标定点和角度值个数: num 20" in lines
    assert "定位算法 ZELT_process ret is 1" in lines
    assert "track obj rect num is 1 " in lines
    assert "" not in lines
    assert capfd.readouterr().out == ""
    assert not set(os.listdir(in_tmp)) & TRACE_FILES
    # The process default is quiet again for the next instance.
    caplog.clear()
    with zt.Instance() as quiet:
        quiet.calibrate(read_pairs(demo / "pairs-pinhole.csv"))
    assert not caplog.records


def test_files_into_a_folder(demo, in_tmp, tmp_path_factory, caplog):
    caplog.set_level(logging.DEBUG)
    folder = tmp_path_factory.mktemp("trace")
    cam = zt.Camera.from_json(demo / "calibration-fisheye.json")
    with zt.Instance(cam, trace_folder=folder) as inst:
        jobs(inst, read_pairs(demo / "pairs-fisheye.csv"))
    assert set(os.listdir(folder)) == TRACE_FILES
    text = (folder / "locate.txt").read_text(encoding="utf-8")
    assert "定位算法输入点定位数值" in text
    assert not caplog.records  # files only: no lines
    assert not set(os.listdir(in_tmp)) & TRACE_FILES


def test_a_logger_of_the_hosts(demo, caplog):
    caplog.set_level(logging.DEBUG)
    log = logging.getLogger("host.camera7")
    with zt.Instance(trace=log) as inst:
        inst.calibrate(read_pairs(demo / "pairs-pinhole.csv"))
    assert {r.name for r in caplog.records} == {"host.camera7"}


@pytest.mark.parametrize("kw, message", [
    ({"trace": "yes"}, r"trace: expected True, False or a logging.Logger"),
    ({"trace_folder": ""}, r"trace_folder: expected a folder name of 1 to 1000 bytes"),
    ({"trace_folder": "x" * 1001}, r"trace_folder: expected a folder name of 1 to 1000 bytes"),
])
def test_bad_trace_settings(kw, message):
    with pytest.raises(zt.InvalidInput, match=message):
        zt.Instance(**kw)
