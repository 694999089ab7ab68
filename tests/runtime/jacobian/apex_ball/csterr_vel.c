// no constraint in either state
