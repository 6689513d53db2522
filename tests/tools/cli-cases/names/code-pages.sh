# -O names the code page of names stored without the UTF-8 flag: list shows
# them, extract makes files of those names.
for z in kr.zip:cp949 jp.zip:cp932 cn.zip:CP936 ru.zip:866; do
  tvsfx list -O "${z#*:}" "${z%%:*}" | sed -n 3p
done
tvsfx extract -q -O cp949 -o out kr.zip
tvsfx extract -q --name-encoding=cp932 -o out jp.zip
find out -type f | sort
